/*
 * Feeds scripted polls to a BatchDetector and compares the batch records that come out with the
 * expected ones. Replay turns the steps of a table row into Observe, Missed and Lost calls, and
 * SeenOf reduces each resulting record to the fields that depend on the readings. The detector
 * carries state from poll to poll, so steps must stay in time order and each row gets a detector
 * of its own. The last test drives a detector directly, to check what the table leaves out: when a
 * batch begins, and which settings and name its record keeps.
 */
#include "records/batch_detector.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Counts seconds from a fixed base, so the tables can use small numbers and no test depends on the
// clock. SeenOf subtracts the same base; change both together.
WallClock::time_point At(int second) { return WallClock::time_point{std::chrono::seconds(1'800'000'000 + second)}; }

// One poll (a null status or count is a reading the instrument did not
// send), a failed poll, or the instrument going away.
enum class Kind { Poll, Miss, Lose };
// Poll fills in only the first five members, so every scripted poll sends the target "100".
struct Step {
  int at;
  Kind kind;
  const char* status = nullptr;
  const char* count = nullptr;
  const char* total = nullptr;
  const char* target = "100";
};
// The default total is the one most scripts start from: a batch first seen at count "0" with no
// total given is expected to have "1000" as its total at the start.
Step Poll(int at, const char* status, const char* count, const char* total = "1000") {
  return {at, Kind::Poll, status, count, total};
}
Step Miss(int at) { return {at, Kind::Miss}; }
Step Lose(int at) { return {at, Kind::Lose}; }

Reading ReadingOf(const char* text) { return text ? Reading{text, 1} : Reading{}; }

// The fields of a record that depend on the readings.
struct Seen {
  BatchEnding ending;
  int start;
  bool startSeen;
  int end;
  bool endSeen;
  std::string count;
  std::string totalAtStart;
  std::string totalAtEnd;
  // The table rows leave this out, so each expected record demands the target that the steps sent.
  std::string target = "100";
  bool operator==(const Seen&) const = default;
};

// GoogleTest finds this function through the namespace of Seen, so the two must stay together.
// Without it a failed comparison would not name the fields.
void PrintTo(const Seen& s, std::ostream* os) {
  *os << "{ending " << static_cast<int>(s.ending) << ", start " << s.start << (s.startSeen ? "" : " unseen") << ", end "
      << s.end << (s.endSeen ? "" : " unseen") << ", count " << s.count << ", totals " << s.totalAtStart << "/"
      << s.totalAtEnd << ", target " << s.target << "}";
}

// The base is subtracted in the clock's wide count before the result is narrowed to int. Steps
// fall on whole seconds, so the cast to seconds loses nothing.
Seen SeenOf(const BatchRecord& r) {
  const auto seconds = [](WallClock::time_point t) {
    return static_cast<int>(std::chrono::duration_cast<std::chrono::seconds>(t.time_since_epoch()).count() -
                            1'800'000'000);
  };
  return {r.ending, seconds(r.start), r.startSeen, seconds(r.end), r.endSeen, r.count, r.totalAtStart, r.totalAtEnd,
          r.target};
}

struct Case {
  const char* name;
  std::vector<Step> steps;
  std::vector<Seen> records;
};

// A batch still running after the last step leaves no record, since records come only from Observe
// and Lost.
std::vector<Seen> Replay(const std::vector<Step>& steps) {
  BatchDetector detector({"K1234", "Tank 1", "op", "plant-pc", "kessor-cli serve"});
  std::vector<Seen> records;
  for (const Step& step : steps) {
    // Missed takes no time, so the second given to Miss only keeps the script readable. Its effect
    // shows at a later poll, as a start or end marked unseen.
    if (step.kind == Kind::Miss) {
      detector.Missed();
    } else if (step.kind == Kind::Lose) {
      if (auto record = detector.Lost(At(step.at))) records.push_back(SeenOf(*record));
    } else {
      // A fresh set for each poll, so that a null reading arrives as absent and not as the text of
      // the poll before.
      ReadingSet readings;
      readings.batchStatus = ReadingOf(step.status);
      readings.batchCount = ReadingOf(step.count);
      readings.totalCount = ReadingOf(step.total);
      readings.batchTarget = ReadingOf(step.target);
      if (auto ended = detector.Observe(readings, At(step.at)).ended) records.push_back(SeenOf(*ended));
    }
  }
  return records;
}

using enum BatchEnding;

// A start or end counts as seen only when the polls on both sides of it were usable; an unseen
// start leaves the total at start empty. Stopped after missed polls keeps the last running count:
// 20 at second 2, then 45 found at second 5, gives count "20" but total "1045". A count that jumps
// back towards its start means a new batch: 90, two misses, then 3 ends the old one as Unseen with
// "90" and "1090", and starts the next at that same second 5. Counting down, the jump from 60 up
// to 90 does the same.
const Case kCases[] = {
    {"completed, then a new batch from End",
     {Poll(0, "Reset", "0"), Poll(1, "Batch", "0"), Poll(2, "Batch", "40", "1040"), Poll(3, "Prebatch", "96", "1096"),
      Poll(4, "End", "100", "1100"), Poll(5, "Batch", "0", "1100"), Poll(6, "Batch", "50", "1150"),
      Poll(7, "End", "100", "1200")},
     {{Completed, 1, true, 4, true, "100", "1000", "1100"}, {Completed, 5, true, 7, true, "100", "1100", "1200"}}},
    {"stopped, then started again from the count it held",
     {Poll(0, "Reset", "0"), Poll(1, "Batch", "0"), Poll(2, "Batch", "30", "1030"), Poll(3, "Stopped", "31", "1031"),
      Poll(4, "Stopped", "31", "1031"), Poll(5, "Batch", "31", "1031"), Poll(6, "Batch", "60", "1060"),
      Poll(7, "End", "100", "1100")},
     {{Stopped, 1, true, 3, true, "31", "1000", "1031"}, {Completed, 5, true, 7, true, "100", "1031", "1100"}}},
    {"reset: the last count seen running",
     {Poll(0, "Reset", "0"), Poll(1, "Batch", "0"), Poll(2, "Batch", "30", "1030"), Poll(3, "Reset", "0", "1031")},
     {{Reset, 1, true, 3, true, "30", "1000", "1031"}}},
    {"started and stopped or reset without counting",
     {Poll(0, "Reset", "0"), Poll(1, "Batch", "0"), Poll(2, "Batch", "0"), Poll(3, "Reset", "0"), Poll(4, "Batch", "0"),
      Poll(5, "Stopped", "0")},
     {}},
    {"polls missed across the end",
     {Poll(0, "Reset", "0"), Poll(1, "Batch", "0"), Poll(2, "Batch", "20", "1020"), Miss(3), Miss(4),
      Poll(5, "Stopped", "45", "1045"), Poll(6, "Batch", "45", "1045"), Poll(7, "Batch", "60", "1060"), Miss(8),
      Poll(9, "End", "100", "1100"), Poll(10, "Reset", "0", "1100"), Poll(11, "Batch", "0", "1100"),
      Poll(12, "Batch", "10", "1110"), Miss(13), Poll(14, "Reset", "0", "1120"), Poll(15, "Batch", "0", "1120"),
      Miss(16), Poll(17, "Stopped", "25", "1145")},
     {{Stopped, 1, true, 5, false, "20", "1000", "1045"},
      {Completed, 6, true, 9, false, "100", "1045", "1100"},
      {Reset, 11, true, 14, false, "10", "1100", "1120"},
      {Stopped, 15, true, 17, false, "0", "1120", "1145"}}},
    {"started while polls were missed",
     {Poll(0, "Reset", "0"), Miss(1), Poll(2, "Batch", "10", "1010"), Poll(3, "End", "100", "1100")},
     {{Completed, 2, false, 3, true, "100", "", "1100"}}},
    {"a whole batch between polls; End held from before",
     {Poll(0, "Reset", "0"), Miss(1), Miss(2), Poll(3, "End", "100", "1100"), Poll(4, "End", "100", "1100")},
     {{Completed, 3, false, 3, false, "100", "", "1100"}}},
    {"End when first polled", {Poll(0, "End", "100"), Poll(1, "End", "100")}, {}},
    {"found running when first polled",
     {Poll(0, "Batch", "50", "1050"), Poll(1, "Batch", "60", "1060"), Poll(2, "End", "100", "1100")},
     {{Completed, 0, false, 2, true, "100", "", "1100"}}},
    {"found running past its start and stopped at once",
     {Poll(0, "Prebatch", "97", "1097"), Poll(1, "Stopped", "97", "1097")},
     {{Stopped, 0, false, 1, true, "97", "", "1097"}}},
    {"found running at its start and stopped at once", {Poll(0, "Batch", "0"), Poll(1, "Stopped", "0")}, {}},
    {"unplugged while counting, back counting; unplugged before counting",
     {Poll(0, "Reset", "0"), Poll(1, "Batch", "0"), Poll(2, "Batch", "30", "1030"), Miss(3), Lose(4),
      Poll(10, "Batch", "70", "1070"), Poll(11, "End", "100", "1100"), Poll(12, "Reset", "0", "1100"),
      Poll(13, "Batch", "0", "1100"), Lose(14), Poll(20, "Reset", "0", "1100")},
     {{InstrumentLost, 1, true, 4, false, "30", "1000", "1030"}, {Completed, 10, false, 11, true, "100", "", "1100"}}},
    {"End missed, a new batch found counting",
     {Poll(0, "Reset", "0"), Poll(1, "Batch", "0"), Poll(2, "Batch", "90", "1090"), Miss(3), Miss(4),
      Poll(5, "Batch", "3", "1103"), Poll(6, "End", "100", "1200")},
     {{Unseen, 1, true, 5, false, "90", "1000", "1090"}, {Completed, 5, false, 6, true, "100", "", "1200"}}},
    {"counting down to End",
     {Poll(0, "Reset", "100"), Poll(1, "Batch", "100"), Poll(2, "Batch", "60", "1040"), Poll(3, "Prebatch", "4", "1096"),
      Poll(4, "End", "0", "1100")},
     {{Completed, 1, true, 4, true, "0", "1000", "1100"}}},
    {"counting down: end missed, a new batch found, then reset to the target",
     {Poll(0, "Reset", "100"), Poll(1, "Batch", "100"), Poll(2, "Batch", "60", "1040"), Miss(3),
      Poll(4, "Batch", "90", "1110"), Poll(5, "Batch", "50", "1150"), Poll(6, "Reset", "100", "1151")},
     {{Unseen, 1, true, 4, false, "60", "1000", "1040"}, {Reset, 4, false, 6, true, "50", "", "1151"}}},
    {"readings without a status or a count, or an unknown status",
     {Poll(0, nullptr, "0"), Poll(1, "Batch", "0"), Poll(2, "Batch", "20", "1020"), Poll(3, nullptr, "25", "1025"),
      Poll(4, "Batch", nullptr, "1030"), Poll(5, "Busy", "35", "1035"), Poll(6, "Stopped", "40", "1040")},
     {{Stopped, 1, false, 6, false, "20", "", "1040"}}},
};

TEST(BatchDetectorTest, RecordsWhatThePollsShowed) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Whole lists are compared, so an extra, missing or misplaced record fails as well as a wrong
    // field.
    EXPECT_EQ(Replay(c.steps), c.records);
  }
}

// The caller reads the settings when a batch begins: once per batch, and
// what it hands over belongs to that batch alone, as does the name.
TEST(BatchDetectorTest, BeginsOncePerBatchAndKeepsItsSettingsAndName) {
  BatchDetector detector({"K1234", "Tank 1", "op", "plant-pc", "kessor-usb"});
  const BatchSettings settings{"2.00000", "1", "5.0", "Auto 0.3", "ab12"};
  ReadingSet readings;
  // The set is reused by every poll below and only status and count are replaced, so the target
  // stays in place throughout.
  readings.batchTarget = {"100", 1};
  const auto poll = [&](int at, const char* status, const char* count) {
    readings.batchStatus = {status, 1};
    readings.batchCount = {count, 1};
    return detector.Observe(readings, At(at));
  };

  EXPECT_FALSE(poll(0, "Reset", "0").began);
  // Settings count only for a batch that has begun, so the test stops here if none has.
  ASSERT_TRUE(poll(1, "Batch", "0").began);
  detector.SetSettings(settings);
  // Renamed in mid-batch on purpose: the running batch must keep "Tank 1", and the new name must
  // wait for the next one.
  detector.SetName("Tank 2");
  EXPECT_FALSE(poll(2, "Batch", "40").began);
  EXPECT_FALSE(poll(3, "Prebatch", "96").began);
  EXPECT_TRUE(detector.Running());
  const BatchEvents end = poll(4, "End", "100");
  EXPECT_FALSE(end.began);
  EXPECT_FALSE(detector.Running());
  // The checks below read through this optional, so an empty one has to end the test.
  ASSERT_TRUE(end.ended);
  EXPECT_EQ(end.ended->settings.scaleFactor, "2.00000");
  EXPECT_EQ(end.ended->settings.correction, "Auto 0.3");
  EXPECT_EQ(end.ended->settings.digest, "ab12");
  EXPECT_EQ(end.ended->name, "Tank 1");
  EXPECT_EQ(end.ended->serial, "K1234");
  EXPECT_EQ(end.ended->user, "op");
  EXPECT_EQ(end.ended->host, "plant-pc");
  EXPECT_EQ(end.ended->program, "kessor-usb");

  // Handed over between batches: not the next batch's.
  detector.SetSettings(settings);
  EXPECT_TRUE(poll(5, "Batch", "0").began);
  // A high count prepares the next poll, where a fall from 90 to 3 can only be a new batch.
  EXPECT_FALSE(poll(6, "Batch", "90").began);
  // A new batch found in the same poll that ends the last one.
  const BatchEvents restart = poll(7, "Batch", "3");
  // One poll can report both events. The ended record belongs to the old batch, and settings
  // handed over after this call belong to the new one.
  EXPECT_TRUE(restart.began);
  ASSERT_TRUE(restart.ended);
  // This batch began at second 5, after the rename, so it carries the new name.
  EXPECT_EQ(restart.ended->name, "Tank 2");
  // Empty because nothing was handed over while this batch ran: neither the first batch's settings
  // nor those set between the two may turn up here.
  EXPECT_TRUE(restart.ended->settings.scaleFactor.empty());
  EXPECT_TRUE(restart.ended->settings.digest.empty());
}

}  // namespace
