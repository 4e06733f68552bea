#pragma once
// How the window and the ticket show a record's fields: local times, with
// "before" a start and "by" an end the polls did not see, and every text
// from the file made printable.

#include <QString>

#include "records/batch_record.h"

// 2026-12-16 10:01:02, local time.
QString LocalTime(WallClock::time_point when);
// "before 2026-12-16 10:01:02" when the start was not seen.
QString StartText(const BatchRecord& r);
// "by 2026-12-16 10:01:02" when the end was not seen.
QString EndText(const BatchRecord& r);
// A text from the file, printable.
QString Shown(const std::string& text);
// "Tank 3 (12345678)", or the serial alone when there is no name.
QString InstrumentText(const BatchRecord& r);
QString InstrumentText(const std::string& serial, const std::string& name);
// "completed", "stopped", ...
QString EndingShown(BatchEnding ending);
