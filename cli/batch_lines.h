#pragma once
// Batch records as kessor-cli batches prints them: a line for a person, a
// CSV line for a spreadsheet, a JSON object for a program. Every text that
// came from an instrument or the file is made printable first.

#include <QJsonObject>
#include <string>

#include "records/batch_record.h"

inline constexpr char kBatchCsvHeader[] =
    "number,serial,name,start,start_seen,end,end_seen,target,count,total_at_start,total_at_end,ending,"
    "batch_scale_factor,decimal_places,prebatch,correction,settings_digest,user,host,program\n";

// "completed", "stopped", "reset", "instrument lost", "unseen".
std::string EndingText(BatchEnding ending);
// The local time with its offset: 2026-12-16T10:01:02+01:00.
std::string RecordTime(WallClock::time_point when);

// #12  Pump 3 (10000001)  2026-12-16 10:01:02 to 10:05:40  target 250.0  count 250.0  completed
// A start not seen reads "before …", an end not seen "by …".
std::string BatchLine(const BatchRecord& record);
std::string BatchCsvLine(const BatchRecord& record);
QJsonObject BatchJson(const BatchRecord& record);
