// The reading stream: records of 12 bytes, '0', a reading id and a value
// field in the reading convention (the status record carries its state in
// the third byte), ended by a record starting with 'm'. The tool does not
// acknowledge records; it answers one it cannot use with the stop code.

#include "link/busy_guards.h"
#include "link/conversations.h"
#include "link/exchanges.h"
#include "protocol/codes.h"
#include "protocol/reading_set.h"
#include "protocol/value_field.h"

namespace {

constexpr int kRecordBytes = 12;
constexpr uint8_t kRecordLead = '0';
constexpr uint8_t kEndLead = 'm';
constexpr uint8_t kStatusId = '2';
// An instrument sends five readings and the end record; a stream that goes
// on past this is broken and is stopped.
constexpr int kMaxRecords = 64;

constexpr int kStatusCount = static_cast<int>(kBatchStatusTexts.size());

Reading* ValueReading(ReadingSet& readings, uint8_t id) {
  switch (id) {
    case '0': return &readings.rate;
    case '1': return &readings.totalCount;
    case '3': return &readings.batchCount;
    case '4': return &readings.batchTarget;
    default: return nullptr;
  }
}

// A value reading whose digits are not digits makes the record unusable.
bool Readable(const uint8_t* record) {
  const bool valueReading = record[1] == '0' || record[1] == '1' || record[1] == '3' || record[1] == '4';
  return !valueReading || IsReadingField(record + 2);
}

void Store(const uint8_t* record, ReadingSet& readings) {
  if (record[1] == kStatusId) {
    int state = record[2] - '0';
    if (state >= 0 && state < kStatusCount) {
      readings.batchStatus.text = kBatchStatusTexts[static_cast<std::size_t>(state)];
      readings.batchStatus.present = 1;
    } else {
      readings.batchStatus.present = 0;
    }
  } else if (Reading* reading = ValueReading(readings, record[1])) {
    reading->text = FormatReading(record + 2);
    reading->present = 1;
  }
}

}  // namespace

bool ReadReadings(InstrumentLink& link, ReadingSet& readings) {
  SingleExchange exchange(link);
  const uint8_t* record = ReadRecord(link, link.StreamBytes);
  bool complete = false;
  int n = 0;
  for (; record; ++n) {
    if (record[0] == kEndLead) {
      complete = true;
      break;
    }
    if (record[0] != kRecordLead || n == kMaxRecords || !Readable(record)) {
      SendCode(link, false);
      break;
    }
    Store(record, readings);
    record = ReadRecord(link);
  }
  // An instrument that sends fewer records than last time costs one poll
  // its record time-out, and is then awaited at its new length.
  link.StreamBytes = complete ? (n + 1) * kRecordBytes : 0;
  return complete;
}
