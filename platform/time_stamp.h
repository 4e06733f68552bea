#pragma once
// Local time as ISO 8601 with milliseconds and the offset from UTC
// ("2025-03-14T09:26:53.589+01:00"), the same under every locale.

#include <string>

class QDateTime;

// The moment given.
std::string TimeStamp(const QDateTime& at);
// Now.
std::string TimeStamp();
