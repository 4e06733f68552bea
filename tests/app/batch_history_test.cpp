// Batch records on the real program: a simulated batch run from the Run
// page's Start button to End lands in "Batches.db" and in the "Batch
// History" window; the window filters by instrument and by whole local
// days, sorts by its headers, follows records another program writes,
// exports the rows it shows as CSV and prints a record's ticket to PDF.
#include <QDateEdit>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QFile>
#include <QHeaderView>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <string>
#include <vector>

#include "app/batch_ticket.h"
#include "records/batch_csv.h"
#include "records/batch_store.h"
#include "tests/app/app_fixture.h"

namespace {

// The serial number PlugBatch uses when a test names none; the stored record and the Instrument
// cell are checked against it.
constexpr char kSerial[] = "10000001";

// Reads day and time as local time, because the history filters by local days; a conversion
// through UTC would move the records placed at midnight to another day in most time zones.
WallClock::time_point Local(const QDate& day, const QTime& time) {
  return WallClock::time_point(std::chrono::milliseconds(QDateTime(day, time).toMSecsSinceEpoch()));
}

// A finished record of five minutes that ends at `end`. Its number is left unset, since the store
// numbers records as they are added. The totals are fixed and do not follow `count`.
BatchRecord Record(const std::string& serial, const std::string& name, WallClock::time_point end,
                   const std::string& count) {
  BatchRecord r;
  r.serial = serial;
  r.name = name;
  r.start = end - std::chrono::minutes(5);
  r.end = end;
  r.target = "10.0";
  r.count = count;
  r.totalAtStart = "100.0";
  r.totalAtEnd = "110.0";
  // Filled by position, so the values must stay in the order the settings' members are declared.
  // The last has 64 characters, the digest length the first test expects of a recorded batch.
  r.settings = {"1.00000", "1", "0.5", "Off", std::string(64, 'a')};
  r.user = "operator";
  r.host = "plant-pc";
  r.program = "kessor-cli serve";
  return r;
}

// CSV fields of one line: commas inside quotes, doubled quotes.
std::vector<QString> CsvFields(const QString& line) {
  // One field exists from the start, so back() is valid at the first character and an empty line
  // gives one empty field.
  std::vector<QString> fields(1);
  bool quoted = false;
  for (int i = 0; i < line.size(); ++i) {
    const QChar c = line[i];
    // Must come before the plain quote case, which would toggle twice and lose the character. In
    // "Tank, ""A""" the comma is kept because `quoted` is set, each doubled quote adds one quote,
    // and the last one closes the field: Tank, "A".
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      fields.back() += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ',' && !quoted) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// Adds what the history tests share: an instrument with a batch preset, records stored directly,
// the window opened by keyboard, and its rows read back as cell texts or record numbers. Helpers
// that assert return only from themselves, so a caller that goes on must check for a fatal failure
// first.
class BatchHistoryTest : public AppTest {
 protected:
  // Dereferences the window's pointer, so it may be called only once OpenWithKeys has found it not
  // null.
  BatchHistoryWindow& History() { return *window->BatchHistory(); }
  QString Cell(int row, int column) { return History().Model()->index(row, column).data().toString(); }
  // The record numbers in the order shown, which lets one comparison check filter, sort order and
  // duplicates together.
  std::vector<std::int64_t> Numbers() {
    std::vector<std::int64_t> numbers;
    for (const BatchRecord& r : History().ShownRecords()) numbers.push_back(r.number);
    return numbers;
  }

  // An instrument whose batch of `target` takes a few polls at `hz`.
  sim::PtyInstrument& PlugBatch(const std::string& target, double hz, const std::string& serial = kSerial) {
    // The batch ends after target / hz seconds: "5" at 2 Hz counts for 2.5 s, "10" at 2 Hz for 5
    // s. Tests that act during a batch depend on this time.
    sim::InstrumentConfig config;
    config.serial_number = serial;
    config.frequency_hz = hz;
    config.settings = {{'K', target}, {'J', "1"}};
    return Plug(config);
  }
  // The history, opened with the keys from the main window.
  void OpenWithKeys() {
    // The shortcut belongs to the main window, so that window has to be active before the key is
    // sent.
    Activate();
    QTest::keyClick(window->Window(), Qt::Key_H, Qt::ControlModifier);
    // Checked before the wait below, whose condition dereferences this pointer.
    ASSERT_NE(window->BatchHistory(), nullptr);
    ASSERT_TRUE(WaitFor([&] { return History().isVisible(); }));
  }
  // Records written before the program starts, as the service would.
  void Store(const std::vector<BatchRecord>& records) {
    // Opens a handle of its own for each call, so a test can also use it while the window is open,
    // to play a second program writing the same file.
    std::string why;
    auto store = BatchStore::Open("Batches.db", why);
    ASSERT_TRUE(store) << why;
    // Add returns the reason for a failure, empty on success. Stopping at the first failure keeps
    // the numbers predictable: in a new file the first record is 1, the second 2.
    for (const BatchRecord& r : records) ASSERT_EQ(store->Add(r), "");
  }
  // The program with no instrument and the history open.
  void WithHistory(std::function<void()> body) {
    RunWindow([&] {
      OpenWithKeys();
      // A failed assertion in OpenWithKeys returns only from that helper. Without this check the
      // body would run and dereference a window that may not exist.
      if (!HasFatalFailure()) body();
      // Reached even when an assertion in the body fails, as that leaves only the body; otherwise
      // the window would stay up until RunWindow's limit of 60 seconds.
      window->CloseProgram();
    });
  }
};

TEST_F(BatchHistoryTest, RecordsABatchRunFromStartToEndAndShowsIt) {
  PlugBatch("5", 2);  // 2.5 s of counting: several polls see it run
  OnRunPage([&] {
    // If the page already said "Batch", the wait after the click would pass without the button
    // having done anything.
    ASSERT_NE(Run().statusText, QString("Batch"));
    ClickButton(Run(), kRunStartButton);
    ASSERT_TRUE(WaitFor([&] { return Run().statusText == "Batch"; }));
    ASSERT_TRUE(WaitFor([&] { return Run().statusText == "End"; }));
    // Kept as the page's own texts, so the history cells are compared with exactly what the
    // operator saw, decimals included.
    const QString target = Run().batchTargetText;
    const QString count = Run().batchCountText;
    ASSERT_EQ(count, target);

    OpenWithKeys();
    ASSERT_TRUE(WaitFor([&] { return History().Model()->rowCount() == 1; }));
    EXPECT_EQ(Cell(0, kNumberColumn), "1");
    EXPECT_TRUE(Cell(0, kInstrumentColumn).contains(kSerial));
    // A start text with "before" belongs to a batch first seen already running; this one was
    // watched from the click on Start, so neither time may carry a prefix.
    EXPECT_FALSE(Cell(0, kStartColumn).startsWith("before"));
    EXPECT_FALSE(Cell(0, kEndColumn).startsWith("by"));
    EXPECT_EQ(Cell(0, kTargetColumn), target);
    EXPECT_EQ(Cell(0, kCountColumn), target);
    EXPECT_EQ(Cell(0, kEndingColumn), "completed");

    // In the file, with the settings the Batch page shows and who saw it.
    std::string why;
    // Reads through a second handle while the program still runs, which proves that the record is
    // in the file and not just in the window's memory.
    auto store = BatchStore::Open("Batches.db", why);
    ASSERT_TRUE(store) << why;
    std::optional<BatchRecord> r = store->Find(1);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->serial, kSerial);
    // The main window's own program name, unlike the "kessor-cli serve" that Record puts into
    // prepared records.
    EXPECT_EQ(r->program, "kessor-usb");
    EXPECT_FALSE(r->user.empty());
    EXPECT_FALSE(r->host.empty());
    EXPECT_EQ(r->settings.prebatch, "1.00");
    EXPECT_EQ(r->settings.decimalPlaces, "2");
    EXPECT_EQ(r->settings.correction, "Off 0.00");
    EXPECT_FALSE(r->settings.scaleFactor.empty());
    EXPECT_EQ(r->settings.digest.size(), 64u);
    EXPECT_TRUE(r->startSeen);
    EXPECT_LT(r->start, r->end);
  });
}

// Another tab stops the polls for a while: the batch goes on and ends at
// End. An unplugged instrument ends its batch as lost.
TEST_F(BatchHistoryTest, AnotherTabIsNoLossButAnUnpluggedInstrumentIs) {
  // The reference stays valid while more instruments are plugged, because the fixture's vector
  // holds pointers to them.
  sim::PtyInstrument& instrument = PlugBatch("5", 2);
  OnRunPage([&] {
    OpenWithKeys();
    // Opening the history took the activation away from the main window; it is given back before
    // the Run page is clicked.
    Activate();
    ClickButton(Run(), kRunStartButton);
    ASSERT_TRUE(WaitFor([&] { return Run().statusText == "Batch"; }));
    const QString first = Run().batchCountText;
    // A changed count shows that polls have seen the batch running before the tab is left; the
    // status text alone could come from the first poll.
    ASSERT_TRUE(WaitFor([&] { return Run().batchCountText != first; }));  // it has counted
    ClickTab(kInputTab);
    // Short against the 2.5 s of counting, so the batch is still running when the Run tab returns.
    QTest::qWait(500);
    ClickTab(kRunTab);
    ASSERT_TRUE(WaitFor([&] { return Run().statusText == "End"; }));
    ASSERT_TRUE(WaitFor([&] { return History().Model()->rowCount() >= 1; }));
    // Waiting for exactly one row would pass as soon as the first appeared. The pause gives a
    // wrongly split batch time to show its second row.
    QTest::qWait(300);
    ASSERT_EQ(History().Model()->rowCount(), 1);  // one batch, seen whole
    EXPECT_EQ(Cell(0, kEndingColumn), "completed");
    EXPECT_FALSE(Cell(0, kStartColumn).startsWith("before"));

    ClickButton(Run(), kRunStartButton);
    ASSERT_TRUE(WaitFor([&] { return Run().statusText == "Batch"; }));
    const QString started = Run().batchCountText;
    ASSERT_TRUE(WaitFor([&] { return Run().batchCountText != started; }));  // it has counted
    Unplug(instrument);
    // Losing the instrument brings the program back to the Connection tab, which serves here as
    // the sign that the loss was noticed.
    ASSERT_TRUE(WaitFor([&] { return Tab() == kConnectionTab; }));
    ASSERT_TRUE(WaitFor([&] { return History().Model()->rowCount() == 2; }));
    // Newest first: the lost batch is row 0, and the completed one has moved down to row 1.
    EXPECT_EQ(Cell(0, kNumberColumn), "2");
    EXPECT_EQ(Cell(0, kEndingColumn), "instrument lost");
    EXPECT_EQ(Cell(1, kEndingColumn), "completed");
    EXPECT_EQ(Cell(1, kCountColumn), Cell(1, kTargetColumn));
  });
}

// Another instrument polled for a while does not end the first one's
// batch: polled again, it is found still running and ends at End.
TEST_F(BatchHistoryTest, PollingAnotherInstrumentMeanwhileLeavesABatchWhole) {
  PlugBatch("10", 2, "A1000001");  // 5 s of counting
  Plug("B2000002");
  // A lambda of its own, so that a failed assertion leaves only it and the window is still closed
  // below. OnRunPage does not fit here: with two instruments the program first waits for a choice
  // from the list.
  auto body = [&] {
    ChooseAtStart("A1000001");
    ClickTab(kRunTab);
    ASSERT_TRUE(WaitFor([&] { return Run().statusText == "Reset" || Run().statusText == "Stopped"; }));
    OpenWithKeys();
    Activate();
    ClickButton(Run(), kRunStartButton);
    ASSERT_TRUE(WaitFor([&] { return Run().statusText == "Batch"; }));
    const QString first = Run().batchCountText;
    ASSERT_TRUE(WaitFor([&] { return Run().batchCountText != first; }));  // it has counted

    ClickTab(kConnectionTab);
    PickFromList("B2000002");
    ClickTab(kRunTab);
    // Both conditions are needed: the status line may name B while the Run page still shows the
    // last poll of A, which said "Batch".
    ASSERT_TRUE(WaitFor([&] { return Status().contains("B2000002") && Run().statusText != "Batch"; }));
    QTest::qWait(300);
    ClickTab(kConnectionTab);
    PickFromList("A1000001");
    ClickTab(kRunTab);
    // "Batch" after the return proves that A was still counting. Had it ended meanwhile, the test
    // would say nothing about a batch left alone, hence the message.
    ASSERT_TRUE(WaitFor([&] { return Status().contains("A1000001") && Run().statusText == "Batch"; }))
        << "the batch ended while B was polled: the test needs a longer batch";
    ASSERT_TRUE(WaitFor([&] { return Run().statusText == "End"; }));
    ASSERT_TRUE(WaitFor([&] { return History().Model()->rowCount() >= 1; }));
    QTest::qWait(300);
    ASSERT_EQ(History().Model()->rowCount(), 1);
    EXPECT_TRUE(Cell(0, kInstrumentColumn).contains("A1000001"));
    EXPECT_EQ(Cell(0, kEndingColumn), "completed");
    EXPECT_FALSE(Cell(0, kStartColumn).startsWith("before"));
    EXPECT_EQ(Cell(0, kCountColumn), Cell(0, kTargetColumn));
  };
  RunWindow([&] {
    body();
    window->CloseProgram();
  });
}

// A file the store refuses is reported once; the batch waits in memory,
// shown unnumbered, and is written once the file can be.
TEST_F(BatchHistoryTest, ARefusedFileIsReportedOnceAndTheBatchWrittenWhenItCanBe) {
  {
    // Bytes the store cannot open as its file. The block closes the file before the program
    // starts, so they are on disk by then.
    QFile junk("Batches.db");
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray(8192, 'x'));
  }
  PlugBatch("3", 3);
  OnRunPage([&] {
    // The report comes from opening the file at start, before any batch has run.
    ASSERT_TRUE(WaitFor([&] { return responder.messages.size() == 1; }));
    EXPECT_TRUE(QString::fromStdU16String(responder.messages[0]).contains("Batches.db"));
    OpenWithKeys();
    Activate();
    ClickButton(Run(), kRunStartButton);
    ASSERT_TRUE(WaitFor([&] { return Run().statusText == "Batch"; }));
    ASSERT_TRUE(WaitFor([&] { return Run().statusText == "End"; }));
    ASSERT_TRUE(WaitFor([&] { return History().Model()->rowCount() == 1; }));
    // A dash stands for a record the store has not numbered yet.
    EXPECT_EQ(Cell(0, kNumberColumn), "-");
    EXPECT_EQ(Cell(0, kEndingColumn), "completed");
    QTest::qWait(2500);  // a retry or more, still refused
    EXPECT_EQ(responder.messages.size(), 1u);

    // With the junk gone the next retry can create a new file, so the waiting batch becomes record
    // 1 without any action by the operator.
    ASSERT_TRUE(QFile::remove("Batches.db"));
    ASSERT_TRUE(WaitFor([&] { return Cell(0, kNumberColumn) == "1"; }));
    std::string why;
    auto store = BatchStore::Open("Batches.db", why);
    ASSERT_TRUE(store) << why;
    std::optional<BatchRecord> r = store->Find(1);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->count, Run().batchTargetText.toStdString());
  });
  // Counted again after the window has closed, so a second report while closing would be noticed
  // too.
  EXPECT_EQ(responder.messages.size(), 1u);
}

TEST_F(BatchHistoryTest, FiltersByInstrumentAndWholeLocalDaysAndSortsByItsHeaders) {
  const QDate today = QDate::currentDate();
  const QDate yesterday = today.addDays(-1);
  // Records 2 and 3 lie one second apart on either side of local midnight, so a day boundary that
  // is off by a second, or taken in UTC where that differs, puts one of them on the wrong day.
  Store({
      Record("111", "Tank A", Local(yesterday.addDays(-1), QTime(10, 0)), "9.5"),   // 1
      Record("222", "Tank B", Local(yesterday, QTime(23, 59, 59)), "10.0"),         // 2
      Record("111", "Tank A", Local(today, QTime(0, 0)), "100.0"),                  // 3
      Record("222", "Tank B", Local(today, QTime(0, 0, 1)), "HIGH"),                // 4
  });
  WithHistory([&] {
    EXPECT_EQ(Numbers(), (std::vector<std::int64_t>{4, 3, 2, 1}));  // newest first

    QComboBox* instrument = History().InstrumentFilter();
    // One entry for all instruments and one for each of the two serials, though there are four
    // records.
    ASSERT_EQ(instrument->count(), 3);
    EXPECT_EQ(instrument->itemText(0), kAllInstruments);
    instrument->setCurrentIndex(instrument->findText("Tank A (111)"));
    EXPECT_EQ(Numbers(), (std::vector<std::int64_t>{3, 1}));
    instrument->setCurrentIndex(0);

    struct Range {
      QDate from, to;
      std::vector<std::int64_t> shown;
    };
    // The earliest date the field can hold stands for "no limit", in the From field as well as in
    // the To field.
    const QDate any = History().FromDate()->minimumDate();
    for (const Range& range : {Range{yesterday, yesterday, {2}}, Range{today, any, {4, 3}},
                               Range{any, yesterday, {2, 1}}, Range{yesterday, today, {4, 3, 2}}}) {
      // The two fields change one after the other, so the range may be reversed for a moment, as
      // from yesterday..yesterday to today..any. Only the list after both changes is checked.
      History().FromDate()->setDate(range.from);
      History().ToDate()->setDate(range.to);
      EXPECT_EQ(Numbers(), range.shown) << range.from.toString().toStdString() << " to "
                                         << range.to.toString().toStdString();
    }
    History().FromDate()->setDate(any);
    History().ToDate()->setDate(any);
    EXPECT_EQ(History().FromDate()->text(), kAnyDate);

    // Counts sort as numbers ("9.5" before "10.0"), a text after them.
    QHeaderView* header = History().Table()->horizontalHeader();
    // A point 5 pixels inside the column's left edge at half height, in the coordinates of the
    // header's viewport, which receives the click.
    const QPoint countHeader(header->sectionViewportPosition(kCountColumn) + 5, header->height() / 2);
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, countHeader);
    const std::vector<std::int64_t> first = Numbers();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, countHeader);
    const std::vector<std::int64_t> second = Numbers();
    const std::vector<std::int64_t> ascending{1, 2, 3, 4};
    const std::vector<std::int64_t> descending{4, 3, 2, 1};
    // Which direction the first click gives is left open; the second must reverse it. Sorted as
    // text the counts would run 10.0, 100.0, 9.5, HIGH, that is 2, 3, 1, 4, which matches neither
    // list.
    EXPECT_TRUE((first == ascending && second == descending) || (first == descending && second == ascending));
  });
}

// A file may hold any text as a count: one that reads as "nan" sorts after
// every number, as other texts do, and does not upset the order.
TEST_F(BatchHistoryTest, CountsThatAreNoNumberSortAfterTheNumbers) {
  const WallClock::time_point now = WallClock::now();
  // Number conversions commonly accept "nan", and the result compares false with every number, so
  // a sort using it directly would have no consistent order.
  Store({Record("111", "Tank A", now - std::chrono::hours(3), "1.0"),
         Record("111", "Tank A", now - std::chrono::hours(2), "nan"),
         Record("111", "Tank A", now - std::chrono::hours(1), "0.5")});
  WithHistory([&] {
    History().Table()->sortByColumn(kCountColumn, Qt::AscendingOrder);
    // 0.5 is record 3, 1.0 is record 1, and the text comes last as record 2.
    EXPECT_EQ(Numbers(), (std::vector<std::int64_t>{3, 1, 2}));
  });
}

TEST_F(BatchHistoryTest, ShowsRecordsAnotherProgramWritesWhileItIsOpen) {
  Store({Record("111", "Tank A", WallClock::now() - std::chrono::hours(1), "10.0")});
  WithHistory([&] {
    ASSERT_EQ(History().Model()->rowCount(), 1);
    // Written through another handle, with nothing telling the window: it has to notice the change
    // in the file by itself.
    Store({Record("333", "Tank C", WallClock::now(), "7.0")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return History().Model()->rowCount() == 2; }, 5000));
    EXPECT_EQ(Numbers(), (std::vector<std::int64_t>{2, 1}));
    // The filter grows as well: all instruments, 111 and the new 333.
    EXPECT_EQ(History().InstrumentFilter()->count(), 3);
  });
}

// A history of many screens is read as the operator scrolls through it,
// each record once and in order, also where records of one moment fall
// across the pages it is read in; an export holds every row, and the
// record selected stays selected when a new one arrives.
TEST_F(BatchHistoryTest, ALongHistoryIsReadAsItScrollsEachRecordOnceAndExportedWhole) {
  constexpr int kRecords = 600;
  const WallClock::time_point now = WallClock::now();
  std::vector<BatchRecord> records;
  for (int i = 0; i < kRecords; ++i) {  // three at each moment
    // i / 3 is a whole number, so records 0, 1 and 2 all end 600 minutes ago and the last three
    // 401 minutes ago: 200 moments for 600 records.
    records.push_back(Record(i % 2 ? "111" : "222", "Tank", now - std::chrono::minutes(kRecords - i / 3), "1.0"));
  }
  Store(records);
  const QString path = folder.path() + "/all.csv";
  responder.saveFileAnswer = path.toStdU16String();
  WithHistory([&] {
    // Fewer rows than records at first; otherwise the scrolling below would test nothing.
    ASSERT_LT(History().Model()->rowCount(), kRecords);
    QTableView* table = History().Table();
    table->setFocus();
    table->selectRow(2);
    // Ctrl+End goes to the last row read so far, which makes the list read on. Record 1 is the
    // oldest and so marks the end; the limit of 10 turns a list that stops reading into a failure
    // and not an endless loop.
    for (int i = 0; i < 10 && Cell(History().Model()->rowCount() - 1, kNumberColumn) != "1"; ++i) {
      QTest::keyClick(table, Qt::Key_End, Qt::ControlModifier);
      QApplication::processEvents();
    }
    ASSERT_EQ(Cell(History().Model()->rowCount() - 1, kNumberColumn), "1");
    std::vector<std::int64_t> expected;
    // Records of the same moment must also come highest number first, so the whole list runs 600
    // down to 1 without a gap or a repeat.
    for (int number = kRecords; number >= 1; --number) expected.push_back(number);
    EXPECT_EQ(Numbers(), expected);

    table->selectRow(2);
    // Row 2 of 600, 599, 598 is record 598. Once 601 arrives on top it is in row 3, so a selection
    // kept by row would now be on 599.
    const QString chosen = Cell(2, kNumberColumn);
    Store({Record("333", "Tank C", now, "7.0")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return Cell(0, kNumberColumn) == QString::number(kRecords + 1); }, 5000));
    const QModelIndexList selected = table->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(Cell(selected.front().row(), kNumberColumn), chosen);

    // The oldest record is ten hours old, so this range still covers all 601. The export must hold
    // every match, however many rows the list has read by then.
    History().FromDate()->setDate(QDate::currentDate().addDays(-1));
    QTest::mouseClick(History().ExportButton(), Qt::LeftButton);
  });
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  // One line end for the header, 600 for the first records and one for the record added while the
  // window was open.
  EXPECT_EQ(QString::fromUtf8(file.readAll()).count('\n'), 1 + kRecords + 1);
}

TEST_F(BatchHistoryTest, ExportWritesTheRowsShownOneParseableLineEach) {
  const WallClock::time_point now = WallClock::now();
  Store({
      Record("111", "Tank, \"A\"", now - std::chrono::hours(3), "9.5"),
      Record("222", "Tank B", now - std::chrono::hours(2), "10.0"),
      Record("111", "Tank, \"A\"", now - std::chrono::hours(1), "8.0"),
  });
  const QString path = folder.path() + "/batches.csv";
  // The responder answers the save question with this path, so no file dialog opens.
  responder.saveFileAnswer = path.toStdU16String();
  WithHistory([&] {
    QComboBox* instrument = History().InstrumentFilter();
    // Found by the serial stored with the entry, not by its text, which also holds the name with
    // its comma and quotes.
    instrument->setCurrentIndex(instrument->findData("111"));
    ASSERT_EQ(History().Model()->rowCount(), 2);
    QTest::mouseClick(History().ExportButton(), Qt::LeftButton);
    ASSERT_EQ(responder.fileFolders.size(), 1u);
    EXPECT_TRUE(QString::fromStdU16String(responder.fileFolders[0]).endsWith(".csv"));
    EXPECT_TRUE(responder.questions.empty());

    // Chosen again, the file is replaced only when the operator agrees.
    instrument->setCurrentIndex(0);
    QTest::mouseClick(History().ExportButton(), Qt::LeftButton);
    // All three records are shown now. The file is read at the end and must still hold the two
    // rows of the first export, so a replacement made without agreement would show there.
    ASSERT_EQ(responder.questions.size(), 1u);
    EXPECT_TRUE(responder.questions[0].text.find(u"Replace") != std::u16string::npos);
    instrument->setCurrentIndex(instrument->findData("111"));

    // A ticket is for the record chosen; a double click shows its every field.
    QTableView* table = History().Table();
    EXPECT_FALSE(History().PrintButton()->isEnabled());
    const QPoint second = table->visualRect(History().Model()->index(1, kNumberColumn)).center();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, second);
    EXPECT_TRUE(History().PrintButton()->isEnabled());
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, {}, second);
    QDialog* record = History().findChild<QDialog*>();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->windowTitle(), "Batch 1");
    QStringList fields;
    // Whole label texts are collected, so each expected value must be a label of its own and not
    // just part of a longer one.
    for (const QLabel* label : record->findChildren<QLabel*>()) fields << label->text();
    for (const char* expected : {"Tank, \"A\"", "111", "9.5", "1.00000", "0.5", "operator", "plant-pc"}) {
      EXPECT_TRUE(fields.contains(expected)) << expected;
    }
  });
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), 3);
  // The header constant includes its line end, which split() removed.
  EXPECT_EQ(lines[0] + '\n', kBatchCsvHeader);
  const size_t columns = CsvFields(lines[0]).size();
  const std::vector<QString> expected[] = {{"3", "8.0"}, {"1", "9.5"}};
  for (int i = 1; i < 3; ++i) {
    const std::vector<QString> fields = CsvFields(lines[i]);
    // The name contains a comma; written without quotes it would give the row one field more than
    // the header.
    ASSERT_EQ(fields.size(), columns) << lines[i].toStdString();
    EXPECT_EQ(fields[0], expected[i - 1][0]);
    EXPECT_EQ(fields[1], "111");
    EXPECT_EQ(fields[2], "Tank, \"A\"");
    EXPECT_EQ(fields[8], expected[i - 1][1]);
    EXPECT_EQ(fields[11], "completed");
  }
}

// The print dialog waits for the operator while the history goes on
// listing: the ticket is still the one of the record chosen.
TEST_F(BatchHistoryTest, TheTicketIsOfTheRecordChosenThoughTheListChangesWhileThePrintDialogIsOpen) {
  const WallClock::time_point now = WallClock::now();
  Store({Record("111", "Tank A", now - std::chrono::hours(2), "9.5"), Record("222", "Tank B", now - std::chrono::hours(1), "8.0")});
  const QString pdf = folder.path() + "/chosen.pdf";
  WithHistory([&] {
    QTableView* table = History().Table();
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {},
                      table->visualRect(History().Model()->index(1, kNumberColumn)).center());
    ASSERT_EQ(Cell(1, kNumberColumn), "1");
    bool printed = false;
    // Set up before the click on Print, because that click does not return until the dialog has
    // closed. The handler runs from a timer inside the dialog's own event loop.
    WhenModal([&](QWidget* dialog) {
      Store({Record("333", "Tank C", now, "7.0")});
      // Record 1 has now moved from row 1 to row 2, and row 1 holds record 2. A ticket looked up
      // by row after the dialog closes would be for Tank B.
      EXPECT_TRUE(QTest::qWaitFor([&] { return Cell(0, kNumberColumn) == "3"; }, 5000));
      auto* file = dialog->findChild<QLineEdit*>("filename");
      if (file) file->setText(pdf);
      // Only an EXPECT: an ASSERT would leave the handler before accept(), and the dialog would
      // stay open and block the test.
      EXPECT_NE(file, nullptr) << "the print dialog has no file field";
      static_cast<QDialog*>(dialog)->accept();
      printed = true;
    });
    QTest::mouseClick(History().PrintButton(), Qt::LeftButton);
    // Shows that the handler ran; without a dialog the click would return at once and the checks
    // inside it would be skipped.
    EXPECT_TRUE(printed);
  });
  QProcess extract;
  extract.start("pdftotext", {"-layout", pdf, "-"});
  ASSERT_TRUE(extract.waitForFinished(10000));
  const QString text = QString::fromUtf8(extract.readAllStandardOutput());
  EXPECT_TRUE(text.contains("Record 1")) << text.toStdString();
  EXPECT_TRUE(text.contains("Tank A")) << text.toStdString();
}

TEST_F(BatchHistoryTest, TicketRendersToPdfWithTheRecordsFieldsAndInertTexts) {
  // The name holds an escape character, which the ticket must print as the visible text \x1B.
  BatchRecord r = Record("12345678", "Mixer\x1b[2J 7", WallClock::now(), "250.0");
  // Set by hand, as this record does not pass through the store that would number it.
  r.number = 42;
  r.target = "250.0";
  // Makes the ticket print the start with "before ", one of the texts looked for below.
  r.startSeen = false;
  r.ending = BatchEnding::Stopped;
  r.settings.correction = "Auto 0.3";
  const QString pdf = folder.path() + "/ticket.pdf";
  {
    // The block ends the printer's life before the file is read, so the PDF is complete by then.
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(pdf);
    ASSERT_TRUE(PrintBatchTicket(r, printer));
  }
  QProcess extract;
  extract.start("pdftotext", {"-layout", pdf, "-"});
  ASSERT_TRUE(extract.waitForFinished(10000)) << "pdftotext (poppler-utils) is needed";
  ASSERT_EQ(extract.exitCode(), 0);
  const QString text = QString::fromUtf8(extract.readAllStandardOutput());
  for (const char* expected : {"Batch Ticket", "42", "Mixer\\x1B[2J 7", "12345678", "250.0", "stopped", "before ",
                               "100.0", "110.0", "1.00000", "Auto 0.3", "operator", "plant-pc", "kessor-cli serve"}) {
    EXPECT_TRUE(text.contains(expected)) << expected << " not in:\n" << text.toStdString();
  }
  // The visible form being there does not rule out that the raw character was written as well, so
  // this is checked separately.
  EXPECT_FALSE(text.contains('\x1b'));
}

}  // namespace
