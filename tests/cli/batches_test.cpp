// kessor-cli batches over a Batches.db written by the record store, as the
// window and the service write it.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <chrono>
#include <string>
#include <vector>

#include "records/batch_store.h"
#include "tests/cli/cli_fixture.h"

namespace {

using namespace std::chrono_literals;

// Fields of RFC 4180 lines: quoted fields may hold separators, doubled
// quotes and line breaks.
std::vector<std::vector<QString>> ReadCsv(const QString& text) {
  std::vector<std::vector<QString>> rows(1);
  QString field;
  bool quoted = false;
  bool fieldStarted = false;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
    } else if (c == '"' && !fieldStarted) {
      quoted = fieldStarted = true;
    } else if (c == ',') {
      rows.back().push_back(field);
      field.clear();
      fieldStarted = false;
    } else if (c == '\n') {
      rows.back().push_back(field);
      field.clear();
      fieldStarted = false;
      rows.emplace_back();
    } else {
      field += c;
      fieldStarted = true;
    }
  }
  if (rows.back().empty()) rows.pop_back();
  return rows;
}

WallClock::time_point Day(int day, int hour) {
  const QDateTime local(QDate(2026, 12, day), QTime(hour, 0));
  return WallClock::time_point(std::chrono::milliseconds(local.toMSecsSinceEpoch()));
}

class BatchesTest : public CliTest {
 protected:
  void SetUp() override {
    std::string why;
    auto store = BatchStore::Open(std::filesystem::path(folder.path().toStdString()) / "Batches.db", why);
    ASSERT_TRUE(store) << why;
    BatchRecord first;
    first.serial = "10000001";
    first.name = "Tank, \"north\"";  // a separator and quotes
    first.start = Day(1, 6);
    first.end = Day(1, 6) + 4min;
    first.target = "250.0";
    first.count = "250.0";
    first.totalAtStart = "1000.00";
    first.totalAtEnd = "1250.00";
    first.settings = {"1.000", "1", "5.0", "Auto 0.4", "ab12"};
    first.user = "op";
    first.host = "line1";
    first.program = "kessor-cli serve";
    BatchRecord second = first;
    second.serial = "10000002";
    second.name = "=HYPERLINK(\"x\")";  // a formula
    second.start = Day(2, 9);
    second.startSeen = false;
    second.end = Day(2, 10);
    second.endSeen = false;
    second.count = "120.5";
    second.ending = BatchEnding::InstrumentLost;
    BatchRecord third = first;
    third.start = Day(3, 7);
    third.end = Day(3, 8);
    third.ending = BatchEnding::Stopped;
    for (const BatchRecord& r : {first, second, third}) ASSERT_EQ(store->Add(r), "");
    ASSERT_EQ(store->Pending(), 0u);
  }
};

TEST_F(BatchesTest, CsvRoundTripsThroughACsvReader) {
  const Outcome outcome = Cli({"batches", "--csv"});
  ASSERT_EQ(outcome.status, 0) << outcome.err.toStdString();
  const auto rows = ReadCsv(outcome.out);
  ASSERT_EQ(rows.size(), 4u) << outcome.out.toStdString();
  const QStringList header = QString("number,serial,name,start,start_seen,end,end_seen,target,count,total_at_start,"
                                     "total_at_end,ending,batch_scale_factor,decimal_places,prebatch,correction,"
                                     "settings_digest,user,host,program")
                                 .split(',');
  ASSERT_EQ(rows[0], std::vector<QString>(header.begin(), header.end()));
  for (const auto& row : rows) ASSERT_EQ(row.size(), static_cast<size_t>(header.size()));
  auto at = [&](const std::vector<QString>& row, const char* column) { return row[header.indexOf(column)]; };
  // Newest first.
  EXPECT_EQ(at(rows[1], "ending"), "stopped");
  const auto& lost = rows[2];
  EXPECT_EQ(at(lost, "serial"), "10000002");
  EXPECT_EQ(at(lost, "name"), "'=HYPERLINK(\"x\")");  // inert in a spreadsheet
  EXPECT_EQ(at(lost, "start_seen"), "no");
  EXPECT_EQ(at(lost, "end_seen"), "no");
  EXPECT_EQ(at(lost, "count"), "120.5");
  EXPECT_EQ(at(lost, "ending"), "instrument lost");
  const auto& first = rows[3];
  EXPECT_EQ(at(first, "name"), "Tank, \"north\"");
  EXPECT_EQ(QDateTime::fromString(at(first, "start"), Qt::ISODate).toMSecsSinceEpoch(),
            std::chrono::duration_cast<std::chrono::milliseconds>(Day(1, 6).time_since_epoch()).count());
  EXPECT_EQ(at(first, "total_at_start"), "1000.00");
  EXPECT_EQ(at(first, "correction"), "Auto 0.4");
  EXPECT_EQ(at(first, "program"), "kessor-cli serve");
  EXPECT_EQ(at(first, "number").toInt(), 1);
}

TEST_F(BatchesTest, FiltersByInstrumentAndDays) {
  struct Case {
    QStringList arguments;
    QStringList numbers;  // newest first
  };
  const Case cases[] = {
      {{}, {"3", "2", "1"}},
      {{"10000001"}, {"3", "1"}},
      {{"--since", "2026-12-02"}, {"3", "2"}},
      {{"--until", "2026-12-02"}, {"2", "1"}},  // the whole day
      {{"--since", "2026-12-01T06:03", "--until", "2026-12-02 09:30"}, {"1"}},
      {{"10000002", "--since", "2026-12-03"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.join(' ').toStdString());
    const Outcome outcome = Cli(QStringList{"batches", "--json"} + c.arguments);
    ASSERT_EQ(outcome.status, 0) << outcome.err.toStdString();
    QStringList numbers;
    for (const QJsonValue& v : QJsonDocument::fromJson(outcome.out.toUtf8()).array()) {
      numbers << QString::number(v.toObject()["number"].toInteger());
    }
    EXPECT_EQ(numbers, c.numbers);
  }
  const Outcome lines = Cli({"batches", "10000002"});
  EXPECT_EQ(lines.out, "#2  =HYPERLINK(\"x\") (10000002)  before 2026-12-02 09:00:00 to by 10:00:00  target 250.0  "
                       "count 120.5  instrument lost\n");
  for (const QStringList& wrong : {QStringList{"--since", "yesterday"}, QStringList{"--csv", "--json"}}) {
    const Outcome refused = Cli(QStringList{"batches"} + wrong);
    EXPECT_EQ(refused.status, 2);
    ExpectOneErrorLine(refused);
  }
}

}  // namespace
