// The rules of tests/app/write_invariants.h on made-up frame logs: what a
// step may write after a settings read, and what each rule reports.
#include "tests/app/write_invariants.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using write_invariants::Checker;
using write_invariants::Step;

// A settings stream reporting batch places 2, analogue mode 8 (beyond the
// seven outputs) and batch quantity 100 as the instrument stores it.
std::vector<std::string> ReadStream(const char* quantity = "30 30 30 31 30 30 30 30 35 30") {
  return {"1 #1 rx 20 50 0D",        "1 #1 tx 14 48 32", "1 #1 rx A6 0D",
          "1 #1 tx 14 3F 38",        "1 #1 rx A6 0D",    "1 #1 tx 14 4B 30",
          "1 #1 rx A6 0D",           std::string("1 #1 tx 4B ") + quantity,
          "1 #1 rx A6 0D",           "1 #1 tx 14 6D 30", "1 #1 rx A6 0D"};
}

Step Commit(std::set<uint8_t> edited = {}, std::map<uint8_t, std::vector<double>> shown = {},
            std::map<uint8_t, std::vector<double>> typed = {}) {
  Step step;
  step.allowed.codes = {'H', '?', 'K'};
  step.allowed.endOfWrites = true;
  step.edited = std::move(edited);
  step.shown = std::move(shown);
  step.typed = std::move(typed);
  return step;
}

std::string Letters(const std::vector<write_invariants::Violation>& found) {
  std::string letters;
  for (const auto& v : found) letters += v.invariant;
  return letters;
}

TEST(WriteInvariants, EachRuleOnOneStepAfterARead) {
  struct Case {
    const char* name;
    Step step;
    std::vector<std::string> lines;
    const char* found;
  } cases[] = {
      {"untouched fields exactly as read", Commit(),
       {"2 #1 rx 14 4B 30 30 30 31 30 30 30 30 35 30 0D", "2 #1 rx 14 48 32 0D", "2 #1 rx 14 6D 30 0D"}, ""},
      {"an untouched quantity re-encoded", Commit(), {"2 #1 rx 14 4B 30 31 30 30 30 30 30 30 33 30 0D"}, "b"},
      {"an edit written as shown", Commit({'K'}, {{'K', {12.5}}}), {"2 #1 rx 14 4B 30 30 30 31 32 35 30 30 34 30 0D"}, ""},
      {"a typed edit rounded to what the write carries", Commit({'K'}, {}, {{'K', {12.504}}}),
       {"2 #1 rx 14 4B 30 30 30 31 32 35 30 30 34 30 0D"}, ""},
      {"a shown edit written rounded", Commit({'K'}, {{'K', {12.5}}}), {"2 #1 rx 14 4B 30 30 30 30 31 32 30 30 35 30 0D"}, "b"},
      {"a typed edit written with its point moved", Commit({'K'}, {}, {{'K', {12.5}}}),
       {"2 #1 rx 14 4B 30 30 30 31 32 35 30 30 33 30 0D"}, "b"},
      {"an edit without a number written", Commit({'K'}), {"2 #1 rx 14 4B 30 30 30 31 30 30 30 30 35 30 0D"}, "b"},
      {"the out-of-range digit written back", Commit(), {"2 #1 rx 14 3F 38 0D"}, "ad"},
      {"an in-range digit made up for it", Commit(), {"2 #1 rx 14 3F 36 0D"}, "b"},
      {"the operator's choice for it", Commit({'?'}, {{'?', {3}}}), {"2 #1 rx 14 3F 33 0D"}, ""},
      {"a write in a step that commits nothing", Step{}, {"2 #1 rx 14 48 32 0D", "2 #1 rx 14 6D 30 0D"}, "cc"},
      {"a command in a step that asks for none", Step{}, {"2 #1 rx 2A 0D", "2 #1 rx 21 31 0D"}, "cc"},
      {"polls in a step that commits nothing", Step{}, {"2 #1 rx 27 0D", "2 #1 rx 22 0D", "2 #1 rx 65"}, ""},
      {"junk ahead of a frame", Step{}, {"2 #1 rx 40 40 40 20 50 0D"}, "a"},
  };
  for (Case& c : cases) {
    Checker checker;
    ASSERT_EQ(Letters(checker.Check(Step{}, ReadStream())), "") << c.name;
    EXPECT_TRUE(checker.CompleteRead());
    EXPECT_EQ(Letters(checker.Check(c.step, c.lines)), c.found) << c.name;
  }
}

// A refused write is followed by a new read: what it reports is "as read"
// from then on, also for writes later in the same step.
TEST(WriteInvariants, ANewReadReplacesWhatWasRead) {
  Checker checker;
  ASSERT_EQ(Letters(checker.Check(Step{}, ReadStream())), "");
  std::vector<std::string> lines = {"2 #1 rx 14 4B 30 30 30 31 30 30 30 30 35 30 0D"};
  for (const std::string& line : ReadStream("30 30 30 30 35 30 30 30 35 30")) lines.push_back(line);
  lines.push_back("3 #1 rx 14 4B 30 30 30 30 35 30 30 30 35 30 0D");
  EXPECT_EQ(Letters(checker.Check(Commit(), lines)), "");
  EXPECT_EQ(Letters(checker.Check(Commit(), {"4 #1 rx 14 4B 30 30 30 31 30 30 30 30 35 30 0D"})), "b");
}

// A cut stream adds what it brought to what was read before.
TEST(WriteInvariants, ACutStreamKeepsTheEarlierRead) {
  Checker checker;
  ASSERT_EQ(Letters(checker.Check(Step{}, ReadStream())), "");
  std::vector<std::string> cut = ReadStream("30 30 30 30 35 30 30 30 35 30");
  cut.resize(8);  // up to the new quantity's value reply
  cut.push_back("2 #1 rx AA 0D");
  EXPECT_EQ(Letters(checker.Check(Step{}, cut)), "");
  EXPECT_FALSE(checker.CompleteRead());
  EXPECT_EQ(Letters(checker.Check(Commit(), {"3 #1 rx 14 4B 30 30 30 31 30 30 30 30 35 30 0D",
                                             "3 #1 rx 14 4B 30 30 30 30 35 30 30 30 35 30 0D"})),
            "");
}

// Undo puts back what the operator committed before, not only what was read.
TEST(WriteInvariants, UndoMayWriteWhatTheOperatorCommittedBefore) {
  Checker checker;
  ASSERT_EQ(Letters(checker.Check(Step{}, ReadStream())), "");
  ASSERT_EQ(Letters(checker.Check(Commit({'K'}, {{'K', {12.5}}}), {"2 #1 rx 14 4B 30 30 30 31 32 35 30 30 34 30 0D"})), "");
  Step undo = Commit({'K'}, {{'K', {40}}});
  undo.reverts = true;
  EXPECT_EQ(Letters(checker.Check(undo, {"3 #1 rx 14 4B 30 30 30 31 32 35 30 30 34 30 0D"})), "");
  EXPECT_EQ(Letters(checker.Check(undo, {"4 #1 rx 14 4B 30 30 30 30 30 37 30 30 35 30 0D"})), "b");
}

}  // namespace
