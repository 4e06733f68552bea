#pragma once
// One reading set as a JSON object, for watch --json and the MQTT readings
// message: "time" (ISO 8601), "status" ("Stopped", "Reset", "Batch",
// "Prebatch", "End"), and "target", "count", "rate", "total" as numbers.
// A reading the instrument did not send is null; an overflowing one keeps
// the instrument's text ("HIGH", "-HIGH").

#include <QJsonObject>
#include <string>

#include "protocol/reading_set.h"

QJsonObject ReadingJson(const std::string& time, const ReadingSet& readings);
