// The trend window on the real program: it draws what the Run page polls
// from simulated instruments, a line per instrument, breaks its lines while
// no polls come and says why, marks an overflowing rate, zooms its time
// axis with the wheel, and records the polls in kessor-cli watch's CSV
// form, across a tab switch and an unplugged instrument.
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFile>
#include <QLabel>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QScatterSeries>
#include <QStandardPaths>
#include <QValueAxis>
#include <QWheelEvent>
#include <string>
#include <vector>

#include "tests/app/app_fixture.h"

namespace {

constexpr char kSerial[] = "10000001";

qint64 NowMs() { return QDateTime::currentMSecsSinceEpoch(); }

// The legend name of the first instrument's line of a quantity.
QString Line(const char* quantity, const char16_t* instrument = u"10000001") {
  return TrendLineName(quantity, instrument);
}

ReadingSet Readings(const char* rate, const char* count = "3.00") {
  ReadingSet r;
  r.batchStatus = {"Batch", 1};
  r.rate = {rate, 1};
  r.batchCount = {count, 1};
  r.batchTarget = {"100.00", 1};
  return r;
}

class TrendTest : public AppTest {
 protected:
  TrendWindow& Trend() { return *window->Trend(); }
  // The current instrument's points.
  const std::deque<TrendPoint>& Points() {
    static const std::deque<TrendPoint> none;
    const InstrumentTrend* current = Trend().History().Current();
    return current ? current->series.Points() : none;
  }

  // Opens the trend window as the operator does with the keyboard.
  void OpenWithKeys() {
    Activate();
    QTest::keyClick(window->Window(), Qt::Key_T, Qt::ControlModifier);
    ASSERT_NE(window->Trend(), nullptr);
    ASSERT_TRUE(WaitFor([&] { return Trend().isVisible(); }));
  }
  // The trend window takes the keys, as after a click on it.
  void ActivateTrend() {
    QApplication::setActiveWindow(&Trend());
    ASSERT_EQ(QApplication::activeWindow(), &Trend());
  }
  // Waits for `n` more polls to reach the trend.
  bool WaitForPolls(size_t n) {
    qint64 after = Points().empty() ? 0 : Points().back().time;
    return WaitFor([&] {
      return static_cast<size_t>(std::ranges::count_if(Points(), [&](const TrendPoint& p) { return p.time > after; })) >= n;
    });
  }

  // What the chart shows: the points of each shown line series of a name.
  std::vector<QList<QPointF>> Lines(const QString& name) {
    std::vector<QList<QPointF>> lines;
    for (QAbstractSeries* s : Trend().ChartView()->chart()->series()) {
      auto* line = qobject_cast<QLineSeries*>(s);
      if (line && !qobject_cast<QScatterSeries*>(s) && s->name() == name && line->count() > 0) {
        lines.push_back(line->points());
      }
    }
    return lines;
  }
  QList<QPointF> Markers(const QString& name) {
    QList<QPointF> points;
    for (QAbstractSeries* s : Trend().ChartView()->chart()->series()) {
      if (auto* m = qobject_cast<QScatterSeries*>(s); m && s->name() == name) points += m->points();
    }
    return points;
  }
  QValueAxis* RateAxis() { return ValueAxis(Qt::AlignLeft); }
  QValueAxis* ValueAxis(Qt::Alignment side) {
    for (QAbstractAxis* axis : Trend().ChartView()->chart()->axes(Qt::Vertical)) {
      if (axis->alignment() == side) return qobject_cast<QValueAxis*>(axis);
    }
    return nullptr;
  }
  QDateTimeAxis* TimeAxis() {
    return qobject_cast<QDateTimeAxis*>(Trend().ChartView()->chart()->axes(Qt::Horizontal).front());
  }
  qint64 ShownMs() { return TimeAxis()->min().msecsTo(TimeAxis()->max()); }
  // The names in the legend, as the operator reads them.
  QStringList Legend() {
    QStringList names;
    for (QLegendMarker* m : Trend().ChartView()->chart()->legend()->markers()) {
      if (m->isVisible()) names << m->label();
    }
    return names;
  }
  // Turns the mouse wheel over the chart by `notches`, one event each;
  // positive: away from the operator.
  void Wheel(int notches) {
    QWidget* viewport = Trend().ChartView()->viewport();
    const QPoint at = viewport->rect().center();
    for (int i = 0; i < std::abs(notches); ++i) {
      QWheelEvent wheel(at, viewport->mapToGlobal(at), QPoint(), QPoint(0, notches > 0 ? 120 : -120), Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(viewport, &wheel);
    }
  }
  // The trend window open without an instrument, fed readings of
  // instrument "1" every `every` ms from `duration` ago until now.
  void WithFedTrend(qint64 duration, qint64 every, std::function<void()> body) {
    RunWindow([&] {
      OpenWithKeys();
      const qint64 now = NowMs();
      for (qint64 t = now - duration; t <= now; t += every) {
        Trend().Take(QDateTime::fromMSecsSinceEpoch(t), {u"1", u"1"}, Readings("12.5"));
      }
      ActivateTrend();
      body();
      window->CloseProgram();
    });
  }
  QString StatusShown() { return Trend().StatusLabel()->text(); }
  QString Note() { return Trend().ChartView()->chart()->title(); }

  // Records into `path` with "Record..." and the file dialog answered.
  void StartRecording(const QString& path) {
    responder.saveFileAnswer = path.toStdU16String();
    QTest::mouseClick(Trend().RecordButton(), Qt::LeftButton);
    EXPECT_FALSE(Trend().RecordButton()->isEnabled());
    EXPECT_TRUE(Trend().StopButton()->isEnabled());
  }
  void StopRecording() {
    QTest::mouseClick(Trend().StopButton(), Qt::LeftButton);
    EXPECT_TRUE(Trend().RecordButton()->isEnabled());
    EXPECT_FALSE(Trend().StopButton()->isEnabled());
  }

  struct CsvLine {
    qint64 time;
    QStringList fields;
  };
  // The file's lines after the header, which must be watch's.
  static std::vector<CsvLine> ReadCsv(const QString& path) {
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray content = file.readAll();
    EXPECT_TRUE(content.endsWith('\n'));
    QList<QByteArray> lines = content.split('\n');
    lines.removeLast();
    EXPECT_FALSE(lines.isEmpty());
    if (lines.isEmpty()) return {};
    EXPECT_EQ(lines.front(), "time,status,target,count,rate,total");
    std::vector<CsvLine> parsed;
    for (qsizetype i = 1; i < lines.size(); ++i) {
      QStringList fields = QString::fromLatin1(lines[i]).split(',');
      EXPECT_EQ(fields.size(), 6) << lines[i].toStdString();
      if (fields.size() != 6) continue;
      QDateTime time = QDateTime::fromString(fields[0], Qt::ISODateWithMs);
      EXPECT_TRUE(time.isValid()) << lines[i].toStdString();
      EXPECT_TRUE(fields[0].contains(QRegularExpression("[+-]\\d\\d:\\d\\d$"))) << "no offset: " << lines[i].toStdString();
      parsed.push_back({time.toMSecsSinceEpoch(), fields});
    }
    return parsed;
  }
  // Each line is a point of the trend taken at its time, with the same
  // target, count and rate in watch's field order.
  void ExpectLinesArePoints(const std::vector<CsvLine>& lines) {
    const QStringList statuses = {"Stopped", "Reset", "Batch", "Prebatch", "End"};
    for (const CsvLine& line : lines) {
      SCOPED_TRACE(line.fields.join(',').toStdString());
      auto point = std::ranges::find_if(Points(), [&](const TrendPoint& p) { return p.time == line.time; });
      ASSERT_NE(point, Points().end());
      EXPECT_TRUE(statuses.contains(line.fields[1]));
      EXPECT_EQ(line.fields[2].toDouble(), point->target.number);
      EXPECT_EQ(line.fields[3].toDouble(), point->count.number);
      EXPECT_EQ(line.fields[4].toDouble(), point->rate.number);
      bool total = false;
      line.fields[5].toDouble(&total);
      EXPECT_TRUE(total);
    }
  }
  // Lines taken from `from` to `to`, both included.
  static size_t LinesBetween(const std::vector<CsvLine>& lines, qint64 from, qint64 to) {
    return std::ranges::count_if(lines, [&](const CsvLine& l) { return l.time >= from && l.time <= to; });
  }
};

TEST_F(TrendTest, OpensFromTheContextMenuAndShowsTheRunPagePollsWithAGapWhileAnotherTabIsShown) {
  Plug(kSerial);
  OnRunPage([&] {
    // A right click on the main window's background, then "Trend".
    std::function<void()> pickItem = [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return QTimer::singleShot(10, &timers_, pickItem);
      for (QAction* action : menu->actions()) {
        if (action->text() == kTrendItem) QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
      }
    };
    QTimer::singleShot(10, &timers_, pickItem);
    QWidget* background = window->Window();
    QContextMenuEvent rightClick(QContextMenuEvent::Mouse, QPoint(5, 5), background->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(background, &rightClick);
    ASSERT_NE(window->Trend(), nullptr);
    ASSERT_TRUE(WaitFor([&] { return Trend().isVisible(); }));
    EXPECT_EQ(Trend().windowTitle(), "Trend");
    EXPECT_TRUE(Trend().isWindow());

    // Each poll is a point holding what the Run page shows; the chart draws them.
    ASSERT_TRUE(WaitForPolls(3));
    const TrendPoint& last = Points().back();
    EXPECT_EQ(last.rate.number, Run().rateText.toDouble());
    EXPECT_EQ(last.count.number, Run().batchCountText.toDouble());
    EXPECT_EQ(last.target.number, Run().batchTargetText.toDouble());
    ASSERT_TRUE(WaitFor([&] { return Lines(Line(kRateName)).size() == 1 && Lines(Line(kRateName))[0].size() >= 3; }));
    EXPECT_EQ(Lines(Line(kCountName)).size(), 1u);
    EXPECT_EQ(Lines(Line(kTargetName)).size(), 1u);
    EXPECT_TRUE(WaitFor([&] { return StatusShown() == "Status: " + Run().statusText; }));

    // Closed, it hides; Ctrl+T brings the same window back.
    TrendWindow* first = window->Trend();
    Trend().close();
    EXPECT_FALSE(Trend().isVisible());
    OpenWithKeys();
    EXPECT_EQ(window->Trend(), first);

    // Another tab: no polls, so no points; the status says so, and the
    // chart why and what to do.
    EXPECT_EQ(Note(), "");
    ClickTab(kBatchTab);
    ASSERT_EQ(Tab(), kBatchTab);
    const size_t before = Points().size();
    const qint64 left = NowMs();
    QTest::qWait(700);
    EXPECT_EQ(Points().size(), before);
    EXPECT_EQ(StatusShown(), "Status: no readings");
    EXPECT_EQ(Note(), "Readings pause while the Batch page is shown: go back to the Run page to continue");

    ClickTab(kRunTab);
    ASSERT_TRUE(WaitForPolls(3));
    EXPECT_TRUE(WaitFor([&] { return Note().isEmpty(); }));
    auto resumed = std::ranges::find_if(Points(), [&](const TrendPoint& p) { return p.time > left; });
    ASSERT_NE(resumed, Points().end());
    EXPECT_TRUE(resumed->startsSegment);
    EXPECT_GE(resumed->time - std::prev(resumed)->time, 700);
    // Two pieces of line, not one drawn across the gap.
    EXPECT_TRUE(WaitFor([&] { return Lines(Line(kRateName)).size() == 2 && Lines(Line(kCountName)).size() == 2; }));
  });
}

TEST_F(TrendTest, AnOverflowingRateIsMarkedAtTheTopOfItsAxis) {
  sim::PtyInstrument& instrument = Plug(kSerial);
  OnRunPage([&] {
    OpenWithKeys();
    // The legend names HIGH once there is a marker to explain.
    ASSERT_TRUE(WaitFor([&] { return Legend().contains(Line(kRateName)); }));
    EXPECT_FALSE(Legend().contains(kHighName));
    instrument.Engine().SetFrequency(1e9, sim::Clock::now());
    ASSERT_TRUE(WaitFor([&] { return Run().rateText == "HIGH"; }));
    ASSERT_TRUE(WaitForPolls(2));
    EXPECT_EQ(Points().back().rate.kind, TrendValueKind::Over);
    ASSERT_TRUE(WaitFor([&] { return !Markers(kHighName).isEmpty(); }));
    EXPECT_TRUE(WaitFor([&] { return Legend().contains(kHighName); }));
    const double top = RateAxis()->max();
    for (const QPointF& marker : Markers(kHighName)) EXPECT_EQ(marker.y(), top);
    EXPECT_EQ(Lines(Line(kRateName)).back().back().y(), top);

    // Back to numbers: the line comes down, no new marker.
    instrument.Engine().SetFrequency(10, sim::Clock::now());
    ASSERT_TRUE(WaitFor([&] { return Run().rateText == "10.0"; }));
    ASSERT_TRUE(WaitForPolls(2));
    EXPECT_TRUE(WaitFor([&] { return Lines(Line(kRateName)).back().back().y() == 10.0; }));
    const qint64 lastMarker = static_cast<qint64>(Markers(kHighName).back().x());
    EXPECT_LT(lastMarker, Points().back().time);
  });
}

TEST_F(TrendTest, RecordsEveryPollAsWatchWritesItAndAppendsWithoutASecondHeader) {
  Plug(kSerial);
  OnRunPage([&] {
    OpenWithKeys();
    ClickButton(Run(), kRunStartButton);  // counts that move
    const QString path = folder.path() + "/trend.csv";
    const qint64 from = NowMs();
    StartRecording(path);
    EXPECT_EQ(responder.fileQuestions, std::vector<std::u16string>{u"Record Trend"});
    ASSERT_TRUE(WaitForPolls(6));
    StopRecording();
    const qint64 to = NowMs();

    std::vector<CsvLine> lines = ReadCsv(path);
    ExpectLinesArePoints(lines);
    // Not one poll missing.
    EXPECT_EQ(lines.size(),
              static_cast<size_t>(std::ranges::count_if(Points(), [&](const TrendPoint& p) { return p.time >= from && p.time <= to; })));
    EXPECT_TRUE(std::ranges::any_of(lines, [](const CsvLine& l) { return l.fields[3].toDouble() > 0; }));

    // Recording again into the same file goes on after its last line.
    StartRecording(path);
    ASSERT_TRUE(WaitForPolls(3));
    StopRecording();
    std::vector<CsvLine> more = ReadCsv(path);  // one header: checked there
    ExpectLinesArePoints(more);
    EXPECT_GE(more.size(), lines.size() + 3);
    EXPECT_TRUE(std::equal(lines.begin(), lines.end(), more.begin(),
                           [](const CsvLine& a, const CsvLine& b) { return a.fields == b.fields; }));
  });
}

TEST_F(TrendTest, RecordingGoesOnAfterAnotherTabAndAfterTheInstrumentIsUnpluggedAndBack) {
  sim::PtyInstrument* instrument = &Plug(kSerial);
  OnRunPage([&] {
    OpenWithKeys();
    const QString path = folder.path() + "/long.csv";
    StartRecording(path);
    ASSERT_TRUE(WaitForPolls(3));

    struct Silence {
      const char* what;
      std::function<void()> begin;
      std::function<void()> end;
    };
    const Silence silences[] = {
        {"another tab", [&] { ClickTab(kInputTab); }, [&] { ClickTab(kRunTab); }},
        {"unplugged",
         [&] {
           Unplug(*instrument);
           ASSERT_TRUE(WaitFor([&] { return Tab() == kConnectionTab; }));
         },
         [&] {
           instrument = &Plug(kSerial);
           ASSERT_TRUE(WaitFor([&] { return Tab() == kRunTab; }));
         }},
    };
    std::vector<std::pair<qint64, qint64>> silent;
    for (const Silence& s : silences) {
      SCOPED_TRACE(s.what);
      const qint64 from = NowMs();
      s.begin();
      QTest::qWait(500);
      const qint64 to = NowMs();
      s.end();
      silent.push_back({from, to});
      ASSERT_TRUE(WaitForPolls(3));
    }
    StopRecording();

    std::vector<CsvLine> lines = ReadCsv(path);
    ExpectLinesArePoints(lines);
    qint64 since = 0;
    for (size_t i = 0; i < silent.size(); ++i) {
      SCOPED_TRACE(silences[i].what);
      EXPECT_GE(LinesBetween(lines, since, silent[i].first), 3u) << "before";
      // A line may carry the very millisecond a silence began or ended at.
      EXPECT_EQ(LinesBetween(lines, silent[i].first + 1, silent[i].second - 1), 0u) << "during";
      since = silent[i].second;
    }
    EXPECT_GE(LinesBetween(lines, since, NowMs()), 3u) << "after";
  });
}

struct AxisCase {
  const char* name;
  qint64 duration;  // of the readings, until now
  qint64 shown;     // the time axis then
};

void PrintTo(const AxisCase& c, std::ostream* os) { *os << c.name; }

class TheTimeAxis : public TrendTest, public ::testing::WithParamInterface<AxisCase> {};

// The axis ends now and moves on with the clock.
TEST_P(TheTimeAxis, StartsWithTheReadingsAndGrowsToTheSpan) {
  WithFedTrend(GetParam().duration, 500, [&] {
    EXPECT_TRUE(WaitFor([&] {
      return std::abs(ShownMs() - GetParam().shown) <= 1500 &&
             std::abs(TimeAxis()->max().toMSecsSinceEpoch() - NowMs()) <= 1500;
    })) << ShownMs();
  });
}

INSTANTIATE_TEST_SUITE_P(Readings, TheTimeAxis,
                         ::testing::Values(AxisCase{"FifteenSeconds", 15'000, 15'000},
                                           AxisCase{"AMoment", 0, kNarrowestShownMs},  // never narrower
                                           AxisCase{"TwelveMinutes", 12 * 60'000, kTrendSpanMs}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TrendTest, TheWheelZoomsTheTimeAxisBetweenBoundsAndHomeShowsTheWholeSpan) {
  WithFedTrend(12 * 60'000, 1000, [&] {
    ASSERT_TRUE(WaitFor([&] { return std::abs(ShownMs() - kTrendSpanMs) <= 1500; }));
    EXPECT_EQ(Trend().ChartView()->toolTip(), kZoomHint);
    struct Step {
      int notches;
      qint64 shown;
    };
    const Step steps[] = {
        {1, kTrendSpanMs * 8 / 10},  // towards the screen: in
        {2, kTrendSpanMs * 512 / 1000},
        {-1, kTrendSpanMs * 64 / 100},
        {40, kNarrowestShownMs},  // no narrower
        {-80, kTrendSpanMs},      // nor wider than what is kept
    };
    for (const Step& step : steps) {
      SCOPED_TRACE(step.notches);
      Wheel(step.notches);
      EXPECT_TRUE(WaitFor([&] { return std::abs(ShownMs() - step.shown) <= 1500; })) << ShownMs();
    }
    Wheel(5);
    ASSERT_TRUE(WaitFor([&] { return ShownMs() < kTrendSpanMs / 2; }));
    QTest::keyClick(&Trend(), Qt::Key_Home);
    EXPECT_TRUE(WaitFor([&] { return std::abs(ShownMs() - kTrendSpanMs) <= 1500; })) << ShownMs();
  });
}

// The count axis on the right has no grid lines of its own: its labels sit
// on the rate axis's, whatever the two ranges are.
TEST_F(TrendTest, OneGridServesBothValueAxes) {
  WithFedTrend(0, 1, [&] {
    const struct {
      const char* rate;
      const char* count;
    } cases[] = {{"12.5", "3.00"}, {"1234", "0.5"}, {"0.7", "98765"}};
    for (const auto& c : cases) {
      SCOPED_TRACE(c.count);
      Trend().Take(QDateTime::currentDateTime(), {u"1", u"1"}, Readings(c.rate, c.count));
      QValueAxis* rate = RateAxis();
      QValueAxis* count = ValueAxis(Qt::AlignRight);
      ASSERT_TRUE(WaitFor([&] {
        return count->max() >= QByteArray(c.count).toDouble() && rate->max() >= QByteArray(c.rate).toDouble();
      }));
      EXPECT_TRUE(rate->isGridLineVisible());
      EXPECT_FALSE(count->isGridLineVisible());
      EXPECT_FALSE(count->isMinorGridLineVisible());
      EXPECT_EQ(count->tickCount(), rate->tickCount());
    }
  });
}

TEST_F(TrendTest, EachInstrumentHasItsOwnNamedLinesAndTheFirstStays) {
  Plug("10000001");
  Plug("20000002");
  RunWindow([&] {
    Activate();
    auto connect = [&](const char* serial, const QString& name) {
      ClickTab(kConnectionTab);
      PickFromList(serial);
      if (!name.isEmpty()) TypeIntoList(name);
      ClickButton(Connection(), kConnectButton);
      ASSERT_EQ(Tab(), kRunTab);
    };
    connect("10000001", {});
    OpenWithKeys();
    ASSERT_TRUE(WaitForPolls(3));
    Activate();
    connect("20000002", "Tank B");
    ASSERT_TRUE(WaitForPolls(3));

    ASSERT_EQ(Trend().History().Instruments().size(), 2u);
    EXPECT_EQ(Trend().History().Current()->source.name, u"Tank B");
    EXPECT_TRUE(WaitFor([&] { return Lines(Line(kRateName, u"Tank B")).size() == 1; }));
    ASSERT_EQ(Lines(Line(kRateName)).size(), 1u);
    // The first instrument's line ends where the second's begins.
    EXPECT_LT(Lines(Line(kRateName)).back().back().x(), Lines(Line(kRateName, u"Tank B")).front().front().x());
    for (const char* quantity : {kRateName, kCountName, kTargetName}) {
      EXPECT_TRUE(Legend().contains(Line(quantity)));
      EXPECT_TRUE(Legend().contains(Line(quantity, u"Tank B")));
    }
    // Told apart by colour as well.
    QColor first, second;
    for (QAbstractSeries* s : Trend().ChartView()->chart()->series()) {
      if (s->name() == Line(kRateName)) first = static_cast<QLineSeries*>(s)->color();
      if (s->name() == Line(kRateName, u"Tank B")) second = static_cast<QLineSeries*>(s)->color();
    }
    EXPECT_NE(first, second);
    window->CloseProgram();
  });
}

TEST_F(TrendTest, EscAndCtrlWCloseTheWindow) {
  Plug(kSerial);
  OnRunPage([&] {
    const QKeyCombination keys[] = {Qt::Key_Escape, Qt::ControlModifier | Qt::Key_W};
    for (QKeyCombination key : keys) {
      SCOPED_TRACE(QKeySequence(key).toString().toStdString());
      OpenWithKeys();
      ActivateTrend();
      QTest::keyClick(&Trend(), key.key(), key.keyboardModifiers());
      EXPECT_TRUE(WaitFor([&] { return !Trend().isVisible(); }));
    }
  });
}

TEST_F(TrendTest, RecordStartsInTheDocumentsFolderElseInTheHomeFolder) {
  const QString documents = folder.path() + "/My Documents";
  QFile dirs(folder.path() + "/config/user-dirs.dirs");
  ASSERT_TRUE(dirs.open(QIODevice::WriteOnly));
  dirs.write(("XDG_DOCUMENTS_DIR=\"" + documents + "\"\n").toUtf8());
  dirs.close();
  ASSERT_EQ(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation), documents);
  RunWindow([&] {
    OpenWithKeys();
    // The folder named but not there yet, then made.
    for (bool made : {false, true}) {
      if (made) {
        ASSERT_TRUE(QDir().mkpath(documents));
      }
      QTest::mouseClick(Trend().RecordButton(), Qt::LeftButton);  // cancelled: nothing chosen
      ASSERT_FALSE(responder.fileFolders.empty());
      EXPECT_EQ(QString::fromStdU16String(responder.fileFolders.back()), made ? documents : QDir::homePath());
    }
    window->CloseProgram();
  });
}

}  // namespace
