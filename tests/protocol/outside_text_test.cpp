// Outside text on a terminal and in a CSV file: control bytes and broken
// UTF-8 escaped, formulas made inert, the tool's own numbers untouched.
#include <gtest/gtest.h>

#include <string>

#include "protocol/printable_text.h"
#include "protocol/reading_csv.h"

namespace {

using std::string_literals::operator""s;

TEST(PrintableText, EscapesWhatATerminalWouldActOnAndKeepsLetters) {
  struct Case {
    std::string text;
    std::string shown;
  };
  const Case cases[] = {
      {"10000001", "10000001"},
      {"\x1b[2J", "\\x1B[2J"},
      {"\x1b]0;owned\x07", "\\x1B]0;owned\\x07"},
      {"12\0" "34"s, "12\\x0034"},
      {"a\x7f" "b", "a\\x7Fb"},
      {"line\r\nnext\t", "line\\x0D\\x0Anext\\x09"},
      {"Z\xc3\xbcrich", "Z\xc3\xbcrich"},                        // ü
      {"\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80", "\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80"},
      {"Z\xfcrich", "Z\\xFCrich"},                              // Latin-1, not UTF-8
      {"\xc3", "\\xC3"},                                        // cut short at the end
      {"\xc3(", "\\xC3("},                                      // cut short before ASCII
      {"\xc0\xaf", "\\xC0\\xAF"},                               // overlong '/'
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},                      // a surrogate
      {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},             // beyond U+10FFFF
      {"\xc2\x9b" "2J", "\\xC2\\x9B2J"},                        // C1 CSI, valid UTF-8
      {"abc\xe2\x80\xae" "fdp.exe", "abc\\xE2\\x80\\xAEfdp.exe"},  // right-to-left override
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shown);
    EXPECT_EQ(PrintableText(c.text), c.shown);
    EXPECT_EQ(PrintableText(PrintableText(c.text)), c.shown);  // safe to apply twice
  }
}

TEST(CsvField, OutsideTextIsInertInASpreadsheet) {
  struct Case {
    std::string text;
    std::string field;
  };
  const Case cases[] = {
      {"=A1*1000", "\"'=A1*1000\""},
      {"+1", "\"'+1\""},
      {"-2+3", "\"'-2+3\""},
      {"@SUM(A1:A9)", "\"'@SUM(A1:A9)\""},
      {"=HYPERLINK(\"x\",\"y\")", "\"'=HYPERLINK(\"\"x\"\",\"\"y\"\")\""},
      {"\t=1", "\\x09=1"},  // escaped, so no longer a tab in front
      {"\r=1", "\\x0D=1"},
      {"\x1b[2J", "\\x1B[2J"},
      {"Line 1, hall", "\"Line 1, hall\""},
      {"Z\xc3\xbcrich", "Z\xc3\xbcrich"},
      {"Stopped", "Stopped"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(CsvField(c.text), c.field);
  }
}

// A reading's field holds eight bytes from the instrument; the bytes below
// '0' in front of the digits are padding, and one at the point position
// still reaches the text. Only a number goes into the line as it is.
TEST(ReadingCsvLine, NumbersStayNumbersAndOddReadingTextIsInert) {
  ReadingSet readings;
  readings.batchStatus = {"Batch", 1};
  readings.batchTarget = {"250.50", 1};
  readings.batchCount = {"-12.5", 1};
  readings.rate = {"+.\x1b\x1b", 1};
  readings.totalCount = {"-HIGH", 1};
  EXPECT_EQ(ReadingCsvLine("T", readings), "T,Batch,250.50,-12.5,\"'+.\\x1B\\x1B\",-HIGH\n");

  readings.batchCount = {"-", 1};  // a minus sign and no digit
  readings.rate = {"\t.,", 1};
  readings.totalCount = {"", 0};
  EXPECT_EQ(ReadingCsvLine("T", readings), "T,Batch,250.50,\"'-\",\"\\x09.,\",\n");
}

TEST(ReadingCsvLine, ANumberIsDigitsWithOnePointBetweenThem) {
  for (const char* number : {"0", "7", "-7", "250.50", "-0.001", "12345678"}) EXPECT_TRUE(IsReadingNumber(number)) << number;
  for (const char* text : {"", "-", ".5", "5.", "1.2.3", "+1", "--1", " 1", "1e5", "HIGH", "\x1b" "1"})
    EXPECT_FALSE(IsReadingNumber(text)) << text;
}

}  // namespace
