#pragma once
// Batch records as kessor-cli batches prints them: a line for a person, a
// JSON object for a program (the CSV line is records/batch_csv.h). Every
// text that came from an instrument or the file is made printable first.

#include <QJsonObject>
#include <string>

#include "records/batch_csv.h"

// #12  Pump 3 (10000001)  2026-12-16 10:01:02 to 10:05:40  target 250.0  count 250.0  completed
// A start not seen reads "before …", an end not seen "by …".
std::string BatchLine(const BatchRecord& record);
QJsonObject BatchJson(const BatchRecord& record);
