// What a connection answers to the serial-number question, gathered as the
// network worker receives it, however the relay splits it.
#include "link/unit_identity.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using State = SerialAnswer::State;

std::u16string Wide(std::string_view text) {
  std::u16string wide;
  for (unsigned char c : text) wide.push_back(c);
  return wide;
}

TEST(SerialAnswerTest, AnswersAreTakenWholeAndTheirTextUpToTheFirstZeroCutToTheField) {
  std::string latin(29, 'A');
  for (size_t i = 0; i < latin.size(); ++i) latin[i] = static_cast<char>('A' + i);
  latin[2] = '\xE9';
  struct Case {
    const char* what;
    std::vector<std::string> pieces;  // as they arrive
    State atEnd;                      // after the last piece
    State finished;                   // once the unit sends nothing more
    std::u16string serial;
  };
  const Case cases[] = {
      {"the instrument's nine bytes", {std::string("\x0C" "10000001", 9)}, State::Serial, State::Serial, u"10000001"},
      {"zero fill, split", {"\x0C" "1000", std::string("0001\0", 5)}, State::Serial, State::Serial, u"10000001"},
      {"29 characters, no zero", {"\x0C" + latin}, State::Serial, State::Serial, Wide(latin.substr(0, 19))},
      {"zero ends it", {std::string("\x0C" "AB\0CD", 6)}, State::Serial, State::Serial, u"AB"},
      {"short, without its zero", {"\x0C" "AB"}, State::Waiting, State::Serial, u"AB"},
      {"a lead that is not the serial-number code", {"\x15" "DEF"}, State::Wrong, State::Wrong, u""},
      {"the code without a number", {std::string("\x0C\0", 2)}, State::Wrong, State::Wrong, u""},
      {"the keep-alive answer", {"\xBD"}, State::Wrong, State::Wrong, u""},
      {"nothing", {}, State::Waiting, State::Wrong, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SerialAnswer answer;
    State state = State::Waiting;
    for (const std::string& piece : c.pieces) {
      state = answer.Add(reinterpret_cast<const uint8_t*>(piece.data()), static_cast<int>(piece.size()));
    }
    EXPECT_EQ(state, c.atEnd);
    EXPECT_EQ(answer.Finish(), c.finished);
    if (c.finished == State::Serial) {
      EXPECT_EQ(answer.Text(), c.serial);
    }
  }
}

TEST(SerialAnswerTest, MoreThanAReplyBufferIsDroppedAndClearStartsAfresh) {
  SerialAnswer answer;
  std::string flood(200, 'x');
  EXPECT_EQ(answer.Add(reinterpret_cast<const uint8_t*>(flood.data()), static_cast<int>(flood.size())), State::Wrong);
  answer.Clear();
  EXPECT_FALSE(answer.Started());
  const std::string reply("\x0C" "U\0", 3);
  EXPECT_EQ(answer.Add(reinterpret_cast<const uint8_t*>(reply.data()), 3), State::Serial);
  EXPECT_EQ(answer.Text(), u"U");
}

}  // namespace
