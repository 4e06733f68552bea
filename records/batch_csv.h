#pragma once
// A batch record as a CSV line, the same wherever it is written (kessor-cli
// batches, the history window's export). Texts from instruments and the file
// are made printable and inert in a spreadsheet.

#include <string>

#include "records/batch_record.h"

inline constexpr char kBatchCsvHeader[] =
    "number,serial,name,start,start_seen,end,end_seen,target,count,total_at_start,total_at_end,ending,"
    "batch_scale_factor,decimal_places,prebatch,correction,settings_digest,user,host,program\n";

// "completed", "stopped", "reset", "instrument lost", "unseen".
std::string EndingText(BatchEnding ending);
// The local time with its offset, to the second: 2026-12-16T10:01:02+01:00.
std::string RecordTime(WallClock::time_point when);
// The record's line, with its line break.
std::string BatchCsvLine(const BatchRecord& record);
