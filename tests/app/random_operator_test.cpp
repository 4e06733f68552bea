// A seeded random operator on the real main window against a simulated
// instrument that holds odd values: digits beyond what the pages offer and
// value fields at or past their limits. Each step is a real click, key or
// paste, or now and then an instrument fault; after each one the frames the
// instrument received are checked (tests/app/write_invariants.h), and two
// rules of what the operator sees:
//  e. a number typed into a value field is shown as that number once the
//     focus leaves it, or refused with a message and the field put back;
//  f. a lock query left unanswered does not drop the operator's edits.
//
// KESSOR_RANDOM_SEED=n runs that seed alone; KESSOR_RANDOM_STEPS=n sets the
// steps shared by the seeds that run; KESSOR_RANDOM_REPORTS=n reports up to
// n violations of each rule in full (3 by default), the rest are counted;
// KESSOR_RANDOM_TRACE=1 prints every step.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QSlider>
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "resources/strings.h"
#include "tests/app/app_fixture.h"
#include "tests/app/write_invariants.h"

namespace {

using write_invariants::Allowed;
using write_invariants::Violation;

// Seeds run by default, each with what it found first in the window of the
// time it was added (the paths depend a little on timing, so steps vary).
constexpr uint32_t kRegressionSeeds[] = {
    1,      // an unanswered lock query drops the edits; untouched rate fields re-encoded, places 9 sent as 6
    7,      // analogue output mode 8 written back; Reset commits the target editor unedited
    2024,   // Unlock with input type 5 sends a frame that was never built
    31337,  // leaving the Run page writes the unedited target; "-3" shown as "-0.30000"
    90210,  // "AB000000" prebatch written as 0; update time 7 written back; "12,5" taken as 12
};
constexpr int kDefaultTotalSteps = 1500;

std::optional<long> EnvNumber(const char* name) {
  const char* text = std::getenv(name);
  if (!text || !*text) return std::nullopt;
  return std::strtol(text, nullptr, 10);
}

std::vector<uint32_t> SeedsToRun() {
  if (std::optional<long> seed = EnvNumber("KESSOR_RANDOM_SEED")) return {static_cast<uint32_t>(*seed)};
  return {std::begin(kRegressionSeeds), std::end(kRegressionSeeds)};
}

int StepsPerSeed() {
  const long total = EnvNumber("KESSOR_RANDOM_STEPS").value_or(kDefaultTotalSteps);
  return std::max<long>(1, total / static_cast<long>(SeedsToRun().size()));
}

// The number at the start of a text as an operator means it: a decimal
// comma is a point ("12,5" is 12.5); trailing junk ends it ("7.25x").
std::optional<double> LeadingNumber(const QString& text) {
  std::string s = text.trimmed().toStdString();
  std::replace(s.begin(), s.end(), ',', '.');
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i + 1 < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    std::size_t j = i + 1;
    if (s[j] == '-' || s[j] == '+') ++j;
    if (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) {
      while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
      i = j;
    }
  }
  return std::strtod(s.substr(0, i).c_str(), nullptr);
}

// Decimals written after the point of a shown number.
int ShownDecimals(const QString& text) {
  const int point = text.indexOf('.');
  if (point < 0) return 0;
  int n = 0;
  for (int i = point + 1; i < text.size() && text[i].isDigit(); ++i) ++n;
  return n;
}

// --- the controls the operator edits, by the parameter each one sets

enum class Control { kText, kRadio, kCombo, kTrack };

struct Binding {
  int tab;
  int id;  // radio groups: the first button
  Control control;
  uint8_t code;
  const char* name;
  bool valueField = false;  // a 10-byte value (the typed-number rule applies)
  bool factor = false;      // its sign is not kept
  std::vector<int> buttons{};  // radio groups, in order
};

const std::vector<Binding>& Bindings() {
  static const std::vector<Binding> bindings = {
      {kBatchTab, kBatchMultiplyRadio, Control::kRadio, '3', "scale mode", false, false,
       {kBatchMultiplyRadio, kBatchDivideRadio}},
      {kBatchTab, kBatchScaleEdit, Control::kText, 'G', "batch scale factor", true, true},
      {kBatchTab, kBatchScaleDecimalsEdit, Control::kText, 'H', "batch decimal places"},
      {kBatchTab, kBatchQuantityEdit, Control::kText, 'K', "batch quantity", true},
      {kBatchTab, kBatchUpRadio, Control::kRadio, 'I', "batch direction", false, false, {kBatchUpRadio, kBatchDownRadio}},
      {kBatchTab, kBatchTotalScaleEdit, Control::kText, '7', "total scale factor", true, true},
      {kBatchTab, kBatchTotalScaleDecimalsEdit, Control::kText, '8', "total decimal places"},
      {kBatchTab, kBatchPrebatchEdit, Control::kText, 'J', "prebatch quantity", true},
      {kBatchTab, kBatchCorrectionOffRadio, Control::kRadio, 'L', "batch correction", false, false,
       {kBatchCorrectionOffRadio, kBatchCorrectionAutoRadio}},
      {kBatchTab, kBatchCorrectionValueEdit, Control::kText, 'M', "correction value", true},
      {kRateTab, kRateFactorEdit, Control::kText, '4', "rate factor", true, true},
      {kRateTab, kRateDecimalsEdit, Control::kText, '5', "rate decimal places"},
      {kRateTab, kRateOffsetEdit, Control::kText, '6', "rate offset", true},
      {kRateTab, kRateAlarm1LowRadio, Control::kRadio, ':', "alarm 1 side", false, false,
       {kRateAlarm1LowRadio, kRateAlarm1HighRadio}},
      {kRateTab, kRateAlarm1Edit, Control::kText, ';', "alarm 1 level", true},
      {kRateTab, kRateAlarm2LowRadio, Control::kRadio, '=', "alarm 2 side", false, false,
       {kRateAlarm2LowRadio, kRateAlarm2HighRadio}},
      {kRateTab, kRateAlarm2Edit, Control::kText, '>', "alarm 2 level", true},
      {kRateTab, kRateUpdateTimeCombo, Control::kCombo, 'D', "update time"},
      {kRateTab, kRateWaitTimeEdit, Control::kText, 'C', "wait time"},
      // Digital scaling is a magnitude of at most 1 whose rule is its own:
      // not held to the typed-number rule.
      {kRateTab, kRateDigitalScalingEdit, Control::kText, 'B', "digital scaling", false, true},
      {kRateTab, kRateOutputOffRadio, Control::kRadio, '?', "analogue output mode", false, false,
       {kRateOutputOffRadio, kRateOutput0To5VRadio, kRateOutput1To5VRadio, kRateOutput0To10VRadio,
        kRateOutput2To10VRadio, kRateOutput0To20mARadio, kRateOutput4To20mARadio}},
      {kRateTab, kRateReferenceEdit, Control::kText, '@', "analogue reference", true},
      {kRateTab, kRateFullScaleEdit, Control::kText, 'A', "analogue full scale", true},
      {kInputTab, kInputStandardRadio, Control::kRadio, '2', "input type", false, false,
       {kInputStandardRadio, kInputMediumRadio, kInputHighRadio, kInputReedRadio}},
      {kInputTab, kInputSensitivityTrack, Control::kTrack, 'N', "input sensitivity"},
      {kRunTab, kRunBatchTargetEditor, Control::kText, 'K', "batch target", true},
  };
  return bindings;
}

constexpr int kTopSensitivity = 63;  // the trackbar's top position is 0

// What the operator types or pastes.
const char* const kTexts[] = {"12,5",  "99999999", "1e99", "-3",   "-0,25",   "abc",  "",      "7.25x", "0",
                              "5",     "42",       "1.5",  "250",  "0.001",   "6",    "20",    "25",    "2",
                              "123456", "999999",  "-12.75", "3.14159", "1000", " 8", "0.5", "9", "100.25"};

const char* TabName(int tab) {
  static const char* const names[] = {"Run", "Batch", "Rate", "Input", "Connection"};
  return tab >= 0 && tab < kTabCount ? names[tab] : "?";
}

// The writes a page sends when the operator commits it.
Allowed PageCommit(int tab) {
  Allowed allowed;
  for (const Binding& b : Bindings())
    if (b.tab == tab && tab != kRunTab) allowed.codes.insert(b.code);
  allowed.endOfWrites = tab == kBatchTab || tab == kRateTab || tab == kInputTab;
  return allowed;
}

Allowed TargetCommit() {
  Allowed allowed;
  allowed.codes.insert('K');
  return allowed;
}

// One value as the operator sees a control.
struct Content {
  QString text;
  int index = -1;
  bool operator==(const Content&) const = default;
};

struct Plan {
  std::string what;
  std::function<void()> act;
  Allowed allowed;
  bool mayLeave = false;   // a tab change by this step commits the page left
  bool reverts = false;    // Undo
  int acted = -1;          // the binding the operator edits
  bool typedThenLeft = false;  // rule (e): the focus left the typed field
  bool silentLock = false;     // rule (f)
};

class RandomOperatorTest : public AppTest, public ::testing::WithParamInterface<uint32_t> {
 protected:
  // ---- the instrument

  // Odd values chosen from the seed: digits beyond the pages' ranges, value
  // fields with letters or at the limits of their digits.
  void ChooseOddSettings(sim::InstrumentConfig& config, std::vector<std::pair<char, sim::ValueField>>& fields) {
    struct Odd {
      char code;
      const char* digit;   // a digit parameter's value, or
      const char* field;   // a value field's ten bytes
    };
    const Odd odd[] = {
        {'2', "5", nullptr},           {'N', "80", nullptr},         {'H', "9", nullptr},
        {'8', "9", nullptr},           {'5', "9", nullptr},          {'D', "7", nullptr},
        {'C', "25", nullptr},          {'?', "8", nullptr},          {':', "1", nullptr},
        {'=', "1", nullptr},           {'F', "1", nullptr},          {'J', nullptr, "AB00000050"},
        {'K', nullptr, "9999999990"},  {'K', nullptr, "9000000040"}, {'6', nullptr, "9999999951"},
        {'@', nullptr, "00A0000050"},  {'G', nullptr, "9999999970"}, {'M', nullptr, "99999999:0"},
        {'A', nullptr, "9999999900"},  {';', nullptr, "1234567831"},
    };
    std::set<char> taken;
    const int count = 3 + static_cast<int>(rng_() % 6);
    for (int i = 0; i < count; ++i) {
      const Odd& o = odd[rng_() % std::size(odd)];
      if (!taken.insert(o.code).second) continue;
      if (o.digit) {
        config.settings.emplace_back(o.code, o.digit);
        oddWhat_ << o.code << '=' << o.digit << ' ';
      } else {
        sim::ValueField f;
        std::copy_n(o.field, f.size(), f.begin());
        fields.emplace_back(o.code, f);
        oddWhat_ << o.code << "=\"" << o.field << "\" ";
        // 90000.000 is at the limit of six digits with two batch decimals.
        if (std::string(o.field) == "9000000040" && taken.insert('H').second) config.settings.emplace_back('H', "2");
      }
    }
  }

  sim::PtyInstrument& PlugSimulated(sim::InstrumentConfig config) {
    sim::PtyOptions options;
    options.index = instrumentIndex_;
    options.log = log_;
    options.ports_dir = std::filesystem::path(folder.path().toStdString()) / "runtime/kessor-usb/ports";
    instruments.push_back(std::make_unique<sim::PtyInstrument>(std::move(config), options));
    instrument_ = instruments.back().get();
    instrumentIndex_ = instrument_->Index();
    return *instrument_;
  }

  void SetFaults() { instrument_->SetFaults(faults_); }

  // ---- what the operator sees

  Dialog& Page(int tab) {
    switch (tab) {
      case kRunTab: return window->tabHost.runPage;
      case kBatchTab: return window->tabHost.batchPage;
      case kRateTab: return window->tabHost.ratePage;
      case kInputTab: return window->tabHost.inputPage;
      default: return window->tabHost.connectionPage;
    }
  }
  Dialog& Current() { return Page(Tab()); }
  bool Usable(Dialog& page, int id) { return page.IsShown() && page.IsControlShown(id) && page.IsControlEnabled(id); }

  Content ContentOf(const Binding& b) {
    Dialog& page = Page(b.tab);
    switch (b.control) {
      case Control::kText: return {page.Text(b.id), -1};
      case Control::kRadio: return {{}, page.RadioIndex(b.id)};
      case Control::kCombo: return {{}, page.ComboSelection(b.id)};
      case Control::kTrack: return {{}, kTopSensitivity - page.TrackPos(b.id)};
    }
    return {};
  }
  std::optional<double> NumberOf(const Binding& b) {
    const Content c = ContentOf(b);
    if (b.control == Control::kText) return LeadingNumber(c.text);
    if (c.index < 0) return std::nullopt;
    return c.index;
  }
  std::vector<Content> AllContents() {
    std::vector<Content> all;
    for (const Binding& b : Bindings()) all.push_back(ContentOf(b));
    return all;
  }
  // The bindings a step on `tab` may commit.
  std::vector<int> BindingsOn(int tab) {
    std::vector<int> on;
    for (std::size_t i = 0; i < Bindings().size(); ++i)
      if (Bindings()[i].tab == tab) on.push_back(static_cast<int>(i));
    return on;
  }
  void AddShown(std::map<uint8_t, std::vector<double>>& shown, int tab) {
    for (int i : BindingsOn(tab)) {
      if (!touched_.count(i)) continue;
      if (std::optional<double> n = NumberOf(Bindings()[i])) shown[Bindings()[i].code].push_back(*n);
      const QString text = ContentOf(Bindings()[i]).text;
      const int point = text.indexOf('.');
      if (Bindings()[i].control == Control::kText)
        shownPlaces_[Bindings()[i].code] = point < 0 ? 0 : static_cast<int>(text.size() - point - 1);
    }
  }

  QWidget* Focused() {
    QWidget* w = QApplication::focusWidget();
    return w ? w : window->Window();
  }

  // Clicks a button as the operator does, noting what the committed fields
  // show between the press (which takes the focus from a field) and the
  // release (which runs the button).
  void PressAndRelease(Dialog& page, int id) {
    QWidget* button = page.Control(id);
    QTest::mousePress(button, Qt::LeftButton);
    QCoreApplication::processEvents();
    AddShown(pressShown_, Tab());
    QTest::mouseRelease(button, Qt::LeftButton);
  }

  // Selects the field's text with keys any field lets through, then enters
  // `text` by typing or pasting.
  void Enter(Dialog& page, int id, const QString& text, bool paste) {
    QWidget* field = page.Control(id);
    if (field != QApplication::focusWidget()) QTest::mouseClick(field, Qt::LeftButton);
    QTest::keyClick(field, Qt::Key_End);
    QTest::keyClick(field, Qt::Key_Home, Qt::ShiftModifier);
    QTest::keyClick(field, Qt::Key_Delete);
    if (paste) {
      Paste(field, text);
    } else {
      QTest::keyClicks(field, text);
    }
  }

  // ---- the steps

  template <typename T>
  const T& Pick(const std::vector<T>& from) { return from[rng_() % from.size()]; }
  bool Chance(int percent) { return static_cast<int>(rng_() % 100) < percent; }
  QString RandomText() { return QString::fromUtf8(kTexts[rng_() % std::size(kTexts)]); }

  Plan ChooseStep() {
    const int tab = Tab();
    std::vector<std::pair<int, std::function<Plan()>>> choices = {
        {8, [&] { return ClickTabStep(); }},
        {2, [&] { return CtrlTabStep(); }},
        {5, [&] { return IdleStep(); }},
        {tab == kConnectionTab ? 1 : 5, [&] { return FaultStep(); }},
    };
    auto add = [&](int weight, std::function<Plan()> make) { choices.emplace_back(weight, std::move(make)); };
    if (tab == kBatchTab || tab == kRateTab) {
      add(30, [&] { return EntryStep(); });
      add(6, [&] { return KeyStep(Qt::Key_Tab, "Tab"); });
      add(3, [&] { return KeyStep(Qt::Key_Return, "Enter"); });
      add(8, [&] { return RadioStep(); });
      if (tab == kRateTab) add(5, [&] { return ComboStep(); });
      add(10, [&] { return ApplyStep(); });
      add(3, [&] { return UndoStep(); });
    } else if (tab == kInputTab) {
      add(8, [&] { return RadioStep(); });
      add(8, [&] { return InputButtonStep(kInputUnlockButton, "Unlock/Lock", InputUnlockAllows()); });
      add(15, [&] { return SliderStep(); });
      add(6, [&] { return ApplyStep(); });
      add(6, [&] { return UndoStep(); });
      add(2, [&] { return ResetTotalStep(); });
    } else if (tab == kRunTab) {
      // Stopped more often than started, so that the settings pages are
      // not locked by a running batch for most of the run.
      add(3, [&] { return RunButtonStep(kRunStartButton, "Start", kStartBatch); });
      add(6, [&] { return RunButtonStep(kRunStopButton, "Stop", kStopBatch); });
      add(3, [&] { return RunButtonStep(kRunResetButton, "Reset", kResetBatch); });
      add(3, [&] { return ReadingFieldStep(); });
      add(3, [&] { return KeyStep(Qt::Key_Tab, "Tab"); });
      if (Run().editingTarget) {
        add(20, [&] { return TargetEntryStep(); });
        add(12, [&] { return TargetKeyStep(); });
      } else {
        add(12, [&] { return RunButtonStep(kRunUnlockButton, "Unlock the target", 0); });
      }
    }
    // A step the page does not offer now (a disabled or hidden control) is
    // chosen again.
    int total = 0;
    for (const auto& c : choices) total += c.first;
    for (int attempt = 0; attempt < 20; ++attempt) {
      int roll = static_cast<int>(rng_() % total);
      for (auto& c : choices) {
        if (roll < c.first) {
          Plan plan = c.second();
          if (plan.act) return plan;
          break;
        }
        roll -= c.first;
      }
    }
    return IdleStep();
  }

  Plan ClickTabStep() {
    int to = static_cast<int>(rng_() % (kTabCount - 1));
    if (to >= Tab()) ++to;
    Plan p;
    p.what = std::string("click the ") + TabName(to) + " tab";
    p.act = [this, to] { ClickTab(to); };
    p.mayLeave = true;
    return p;
  }
  // Changes the tab where the window takes Ctrl+Tab for that; elsewhere it
  // may move the focus as Tab does.
  Plan CtrlTabStep() {
    Plan p = KeyStep(Qt::Key_Tab, "Tab");
    p.what = "Ctrl+Tab";
    p.act = [this] { QTest::keyClick(Focused(), Qt::Key_Tab, Qt::ControlModifier); };
    p.mayLeave = true;
    return p;
  }
  Plan IdleStep() {
    const int ms = 20 + static_cast<int>(rng_() % 300);
    Plan p;
    p.what = "wait " + std::to_string(ms) + " ms";
    p.act = [ms] { QTest::qWait(ms); };
    return p;
  }
  Plan KeyStep(Qt::Key key, const char* name) {
    Plan p;
    p.what = std::string("press ") + name;
    p.act = [this, key] { QTest::keyClick(Focused(), key); };
    // Enter on a focused button (Apply among them) presses it.
    const bool onSettingsPage = Tab() == kBatchTab || Tab() == kRateTab || Tab() == kInputTab;
    if (key == Qt::Key_Return && onSettingsPage && qobject_cast<QAbstractButton*>(Focused()))
      p.allowed.Add(PageCommit(Tab()));
    if (Tab() == kRunTab) {
      // The focus may land on a reading (shown on the instrument) or leave
      // the target editor (which commits it).
      p.allowed.showReading = true;
      if (Run().editingTarget) p.allowed.Add(TargetCommit());
    }
    return p;
  }

  // Types or pastes into one of the page's fields, then perhaps leaves it.
  Plan EntryStep() {
    std::vector<int> fields;
    for (int i : BindingsOn(Tab()))
      if (Bindings()[i].control == Control::kText && Usable(Current(), Bindings()[i].id)) fields.push_back(i);
    if (fields.empty()) return {};
    const int i = Pick(fields);
    const Binding& b = Bindings()[i];
    const QString text = RandomText();
    const bool paste = Chance(25);
    const int ending = static_cast<int>(rng_() % 10);  // 0-3 none, 4-7 Tab, 8-9 Enter
    Plan p;
    p.what = std::string(paste ? "paste \"" : "type \"") + text.toStdString() + "\" into " + b.name +
             (ending >= 8 ? ", then Enter" : ending >= 4 ? ", then Tab" : "");
    p.acted = i;
    p.typedThenLeft = ending >= 4;
    p.act = [this, i, text, paste, ending] {
      const Binding& b = Bindings()[i];
      Enter(Current(), b.id, text, paste);
      typedText_ = Current().Text(b.id);
      if (ending >= 8) QTest::keyClick(Current().Control(b.id), Qt::Key_Return);
      if (ending >= 4 && ending < 8) QTest::keyClick(Current().Control(b.id), Qt::Key_Tab);
    };
    return p;
  }

  Plan RadioStep() {
    std::vector<std::pair<int, int>> buttons;  // binding, button
    for (int i : BindingsOn(Tab()))
      if (Bindings()[i].control == Control::kRadio)
        for (int id : Bindings()[i].buttons)
          if (Usable(Current(), id)) buttons.emplace_back(i, id);
    if (buttons.empty()) return {};
    const auto [i, id] = Pick(buttons);
    Plan p;
    p.what = std::string("click a ") + Bindings()[i].name + " button (" + std::to_string(id) + ")";
    p.acted = i;
    p.act = [this, id] { QTest::mouseClick(Current().Control(id), Qt::LeftButton); };
    return p;
  }

  Plan ComboStep() {
    const Qt::Key keys[] = {Qt::Key_Up, Qt::Key_Down, Qt::Key_Home, Qt::Key_End, Qt::Key_PageDown};
    const Qt::Key key = keys[rng_() % std::size(keys)];
    if (!Usable(Current(), kRateUpdateTimeCombo)) return {};
    Plan p;
    p.what = "choose an update time with key " + std::to_string(key);
    for (int i : BindingsOn(kRateTab))
      if (Bindings()[i].control == Control::kCombo) p.acted = i;
    p.act = [this, key] { QTest::keyClick(Current().Control(kRateUpdateTimeCombo), key); };
    return p;
  }

  int ApplyButton(int tab) {
    return tab == kBatchTab ? kBatchApplyButton : tab == kRateTab ? kRateApplyButton : kInputApplyButton;
  }
  int UndoButton(int tab) {
    return tab == kBatchTab ? kBatchUndoButton : tab == kRateTab ? kRateUndoButton : kInputUndoButton;
  }

  Plan ApplyStep() {
    const int tab = Tab();
    Plan p;
    p.what = "click Apply";
    p.allowed = PageCommit(tab);
    p.act = [this, tab] { PressAndRelease(Current(), ApplyButton(tab)); };
    return p;
  }
  Plan UndoStep() {
    const int tab = Tab();
    Plan p;
    p.what = "click Undo";
    // The Input page puts back what the adjustment changed on the instrument.
    if (tab == kInputTab) p.allowed = PageCommit(tab);
    p.reverts = true;
    p.act = [this, tab] { PressAndRelease(Current(), UndoButton(tab)); };
    return p;
  }

  Allowed InputUnlockAllows() {
    Allowed allowed;
    allowed.codes.insert('2');  // the input type chosen goes first
    allowed.endOfWrites = true;
    return allowed;
  }
  Plan InputButtonStep(int id, const char* name, Allowed allowed) {
    Plan p;
    p.what = std::string("click ") + name;
    p.allowed = allowed;
    p.act = [this, id] { PressAndRelease(Current(), id); };
    return p;
  }
  Plan ResetTotalStep() {
    const bool yes = Chance(50);
    Plan p;
    p.what = std::string("click Reset Total, answer ") + (yes ? "Yes" : "No");
    if (yes) p.allowed.commands.insert(kResetTotal);
    p.act = [this, yes] {
      responder.answerYes = yes;
      ClickButton(Current(), kInputResetTotalButton);
    };
    return p;
  }
  Plan SliderStep() {
    const Qt::Key keys[] = {Qt::Key_Up,     Qt::Key_Down, Qt::Key_PageUp, Qt::Key_PageDown,
                            Qt::Key_Home,   Qt::Key_End,  Qt::Key_Left,   Qt::Key_Right};
    const Qt::Key key = keys[rng_() % std::size(keys)];
    if (!Usable(Current(), kInputSensitivityTrack)) return {};
    Plan p;
    p.what = "press key " + std::to_string(key) + " on the sensitivity trackbar";
    p.allowed.codes.insert('N');
    for (int i : BindingsOn(kInputTab))
      if (Bindings()[i].control == Control::kTrack) p.acted = i;
    p.act = [this, key] { QTest::keyClick(Current().Control(kInputSensitivityTrack), key); };
    return p;
  }

  Plan RunButtonStep(int id, const char* name, uint8_t command) {
    Plan p;
    p.what = std::string("click ") + name;
    if (command) p.allowed.commands.insert(command);
    if (Run().editingTarget) p.allowed.Add(TargetCommit());  // the editor loses the focus
    p.act = [this, id] { ClickButton(Run(), id); };
    return p;
  }
  Plan ReadingFieldStep() {
    const int fields[] = {kRunStatusEdit, kRunBatchTargetEdit, kRunBatchCountEdit, kRunRateEdit, kRunTotalCountEdit};
    const int id = fields[rng_() % std::size(fields)];
    Plan p;
    p.what = "click reading field " + std::to_string(id);
    p.allowed.showReading = true;
    if (Run().editingTarget) p.allowed.Add(TargetCommit());
    p.act = [this, id] {
      if (Usable(Run(), id)) QTest::mouseClick(Run().Control(id), Qt::LeftButton);
    };
    return p;
  }
  int TargetBinding() {
    for (int i : BindingsOn(kRunTab)) return i;
    return -1;
  }
  Plan TargetEntryStep() {
    const QString text = RandomText();
    const bool paste = Chance(25);
    Plan p;
    p.what = std::string(paste ? "paste \"" : "type \"") + text.toStdString() + "\" into the target editor";
    p.acted = TargetBinding();
    p.act = [this, text, paste] {
      Enter(Run(), kRunBatchTargetEditor, text, paste);
      typedText_ = Run().Text(kRunBatchTargetEditor);
    };
    return p;
  }
  Plan TargetKeyStep() {
    const Qt::Key keys[] = {Qt::Key_Return, Qt::Key_Tab, Qt::Key_Escape};
    const Qt::Key key = keys[rng_() % std::size(keys)];
    Plan p;
    p.what = std::string("press ") + (key == Qt::Key_Return ? "Enter" : key == Qt::Key_Tab ? "Tab" : "Escape") +
             " in the target editor";
    if (key != Qt::Key_Escape) {
      p.allowed = TargetCommit();
      p.allowed.showReading = key == Qt::Key_Tab;  // the focus moves on to a reading
    }
    p.act = [this, key] { QTest::keyClick(Run().Control(kRunBatchTargetEditor), key); };
    return p;
  }

  // ---- instrument faults

  Plan FaultStep() {
    const int tab = Tab();
    const bool settingsPage = tab == kBatchTab || tab == kRateTab || tab == kInputTab;
    enum { kRefuse, kSilence, kSilentLock, kOddReading, kReplug };
    std::vector<int> kinds = {kRefuse, kRefuse, kOddReading, kReplug};
    if (tab != kConnectionTab) kinds.insert(kinds.end(), {kSilence, kSilence});
    if (settingsPage) kinds.insert(kinds.end(), {kSilentLock, kSilentLock, kSilentLock});
    Plan p;
    switch (Pick(kinds)) {
      case kRefuse: {
        std::vector<uint8_t> codes;
        for (int i : BindingsOn(settingsPage ? tab : kBatchTab)) codes.push_back(Bindings()[i].code);
        const uint8_t code = Pick(codes);
        p.what = std::string("the instrument refuses writes of ") + tool_frames::ParameterName(code);
        p.act = [this, code] {
          faults_.refused_code = static_cast<char>(code);
          refusalSteps_ = 3 + static_cast<int>(rng_() % 8);
          SetFaults();
        };
        break;
      }
      case kSilence: {
        const int ms = 200 + 100 * static_cast<int>(rng_() % 8);
        p.what = "the instrument falls silent for " + std::to_string(ms) + " ms";
        p.act = [this, ms] { Silence(std::nullopt, std::chrono::milliseconds(ms)); };
        break;
      }
      case kSilentLock: {
        // A poll asks again at once while an answer is late; about 300 ms
        // pass from one unanswered poll to the next.
        const int polls = 1 + static_cast<int>(rng_() % 3);
        p.what = "the lock query goes unanswered for about " + std::to_string(polls) + " polls";
        p.silentLock = true;
        p.act = [this, polls] { Silence(kLockQuery, std::chrono::milliseconds(300 * polls)); };
        break;
      }
      case kOddReading: {
        const bool odd = !faults_.odd_reading;
        p.what = odd ? "the batch target reading holds letters" : "the readings are whole again";
        p.act = [this, odd] {
          if (odd) {
            faults_.odd_reading = sim::Faults::OddReading{'4', {'0', '0', '1', 'A', '3', '4', '5', '6', '2', '0'}};
          } else {
            faults_.odd_reading.reset();
          }
          SetFaults();
        };
        break;
      }
      default:
        p.what = "unplug the instrument and plug it in again";
        p.act = [this] { Replug(); };
    }
    return p;
  }

  // Leaves every frame (of one command, or any) unanswered for a while and
  // lets the program run until it has met the answer again and polled once
  // more.
  void Silence(std::optional<uint8_t> command, std::chrono::milliseconds length) {
    faults_.no_reply = true;
    faults_.no_reply_command = command;
    faults_.no_reply_for = length;
    SetFaults();
    if (!QTest::qWaitFor([&] { return !instrument_->Engine().GetFaults().no_reply; }, 5000) && trace_)
      std::cout << "the program sent nothing the silence applies to" << std::endl;
    faults_.no_reply = false;
    faults_.no_reply_command.reset();
    faults_.no_reply_for.reset();
    SetFaults();
    QTest::qWait(2 * kPagePollMs + 50);
  }

  void Replug() {
    const sim::SettingsStore held = instrument_->Settings();
    Unplug(*instrument_);
    if (!WaitFor([&] { return Tab() == kConnectionTab; })) ADD_FAILURE() << Where() << "the window never noticed the removal";
    sim::InstrumentConfig config;
    config.serial_number = kSerial;
    config.store = held;
    faults_ = {};
    refusalSteps_ = 0;
    config.faults = faults_;
    PlugSimulated(config);
    if (!WaitFor([&] { return Tab() == kRunTab && Link().LinkOpen; }))
      ADD_FAILURE() << Where() << "the instrument plugged in again was not connected";
    Activate();
  }

  // ---- the run

  std::string Where() {
    std::ostringstream out;
    out << "seed " << seed_ << ", step " << step_ << " (" << what_ << "): ";
    return out.str();
  }

  void Report(const std::vector<Violation>& found) {
    for (const Violation& v : found) {
      const int seen = ++counts_[v.invariant];
      if (seen > reportsPerInvariant_) continue;
      std::ostringstream messages;
      for (std::size_t i = messagesBefore_; i < responder.messages.size(); ++i)
        messages << " [message: " << QString::fromStdU16String(responder.messages[i]).toStdString() << "]";
      ADD_FAILURE() << Where() << "invariant " << v.invariant << ": frame " << v.frame << ": " << v.why
                    << messages.str();
    }
  }
  void Fail(char invariant, const std::string& why) { Report({{invariant, "-", why}}); }

  // (e) for a typed value field that the focus has left.
  void CheckTypedNumber(const Plan& plan, bool pageRefreshed) {
    const Binding& b = Bindings()[plan.acted];
    if (!plan.typedThenLeft || !b.valueField || pageRefreshed) return;
    if (!typedText_) return;
    const std::optional<double> typed = LeadingNumber(*typedText_);
    if (!typed) return;  // letters or nothing: the page decides
    const QString shown = Page(b.tab).Text(b.id);
    const bool message = responder.messages.size() > messagesBefore_;
    // Refused and put back: to the text before the step, or to the last one
    // the page took when the operator's text was never taken.
    if (message && shown != *typedText_) return;
    const std::optional<double> now = LeadingNumber(shown);
    const double tolerance = 0.5 * std::pow(10.0, -ShownDecimals(shown)) * (1 + 1e-9) + 2e-7 * std::fabs(*typed);
    const bool same = now && (std::fabs(*now - *typed) <= tolerance ||
                              (b.factor && std::fabs(*now - std::fabs(*typed)) <= tolerance));
    if (!same)
      Fail('e', std::string(b.name) + ": typed \"" + typedText_->toStdString() + "\", the field shows \"" +
                    shown.toStdString() + "\"" + (message ? " after a message" : " without a message"));
  }

  // (f) for the edits on the page while the lock query went unanswered.
  void CheckEditsKept(int tab, const std::vector<Content>& before, bool wasUnlocked) {
    if (!wasUnlocked) return;
    for (int i : BindingsOn(tab)) {
      if (!touched_.count(i)) continue;
      const Content now = ContentOf(Bindings()[i]);
      if (now == before[i]) continue;
      Fail('f', std::string(Bindings()[i].name) + " changed from \"" + before[i].text.toStdString() + "\"/" +
                    std::to_string(before[i].index) + " to \"" + now.text.toStdString() + "\"/" +
                    std::to_string(now.index) + " while the lock query went unanswered");
    }
  }

  // Bytes the tool sent without the 0x0D that ends every frame would lead
  // the instrument's next frame; they are reported in the step that sent
  // them, once.
  void CheckFramesEnded() {
    sim::Instrument& engine = instrument_->Engine();
    if (engine.BetweenFrames() || QTest::qWaitFor([&] { return engine.BetweenFrames(); }, 100)) {
      unendedReported_ = false;
      return;
    }
    if (!unendedReported_) Fail('a', "bytes sent without a closing 0x0D (they lead the next frame logged)");
    unendedReported_ = true;
  }

  bool PageUnlocked(int tab) {
    if (tab != kBatchTab && tab != kRateTab && tab != kInputTab) return false;
    if (tab == kInputTab && window->tabHost.inputPage.unlocked) return false;  // no lock polls then
    return Page(tab).IsControlEnabled(ApplyButton(tab));
  }

  void OneStep() {
    const int tab = Tab();
    const bool editing = Run().editingTarget;
    Plan plan = ChooseStep();
    what_ = plan.what;
    if (trace_) std::cout << "step " << step_ << " on " << TabName(tab) << ": " << what_ << std::endl;
    const std::vector<Content> before = AllContents();
    const bool unlockedBefore = PageUnlocked(tab);
    // What the edited fields hold as the step begins: the operator's text,
    // perhaps not yet in the page's form.
    std::map<uint8_t, std::vector<double>> typed;
    shownPlaces_.clear();
    AddShown(typed, tab);
    pressShown_.clear();
    messagesBefore_ = responder.messages.size();
    typedText_.reset();

    plan.act();
    QCoreApplication::processEvents();
    CheckFramesEnded();

    Allowed allowed = plan.allowed;
    if (plan.mayLeave && Tab() != tab) {
      allowed.Add(PageCommit(tab));
      if (tab == kRunTab && editing) allowed.Add(TargetCommit());
    }
    // An edit is a change the operator made: a choice, a position, or text
    // other than the field held.
    if (plan.acted >= 0) {
      const Binding& b = Bindings()[plan.acted];
      const Content now = ContentOf(b);
      const bool typedOther = b.control == Control::kText && typedText_ && *typedText_ != before[plan.acted].text;
      if (typedOther || now != before[plan.acted]) touched_.insert(plan.acted);
    }
    std::map<uint8_t, std::vector<double>> shown = pressShown_;
    // A trackbar move is sent for the position it reached.
    if (plan.acted >= 0 && Bindings()[plan.acted].control == Control::kTrack)
      if (std::optional<double> n = NumberOf(Bindings()[plan.acted])) shown['N'].push_back(*n);

    write_invariants::Step step;
    step.allowed = allowed;
    step.reverts = plan.reverts;
    step.messageShown = responder.messages.size() > messagesBefore_;
    step.shown = shown;
    step.typed = typed;
    step.shownPlaces = shownPlaces_;
    const int committing = tab;
    for (int i : touched_) {
      const Binding& b = Bindings()[i];
      if (b.tab == committing) step.edited.insert(b.code);
    }
    for (const Binding& b : Bindings())
      if (b.factor) step.magnitudeOnly.insert(b.code);

    const std::vector<std::string> lines = log_->LinesFrom(logMark_);
    logMark_ += lines.size();
    if (trace_)
      for (const std::string& line : lines) std::cout << "  " << line << std::endl;
    Report(checker_.Check(step, lines));

    const bool refreshed = checker_.ReadStarted() || PageUnlocked(tab) != unlockedBefore || Tab() != tab;
    if (plan.acted >= 0) CheckTypedNumber(plan, refreshed);
    if (plan.silentLock) CheckEditsKept(tab, before, unlockedBefore);

    // Edits end where the page shows the instrument's values again.
    if (!Run().editingTarget) touched_.erase(TargetBinding());
    if (plan.reverts)
      for (int i : BindingsOn(tab)) touched_.erase(i);
    if (checker_.CompleteRead()) {
      const std::vector<Content> after = AllContents();
      for (std::size_t i = 0; i < after.size(); ++i)
        if (static_cast<int>(i) != plan.acted && after[i] != before[i]) touched_.erase(static_cast<int>(i));
    }
    // A settings page that read the settings shows the instrument's values
    // in every field; a text back to what the page showed for the
    // instrument is no edit; the fields nobody edits show its values.
    const std::vector<Content> end = AllContents();
    if (checker_.CompleteRead() && (Tab() == kBatchTab || Tab() == kRateTab || Tab() == kInputTab))
      for (int i : BindingsOn(Tab())) {
        if (i == plan.acted) continue;
        touched_.erase(i);
        instrumentText_[i] = end[i].text;
      }
    for (int i : std::set<int>(touched_)) {
      const auto at = instrumentText_.find(i);
      if (Bindings()[i].control == Control::kText && at != instrumentText_.end() && end[i].text == at->second)
        touched_.erase(i);
    }
    for (std::size_t i = 0; i < end.size(); ++i)
      if (!touched_.count(static_cast<int>(i))) instrumentText_[static_cast<int>(i)] = end[i].text;
    if (trace_) {
      std::cout << "  edited:";
      for (int i : touched_) std::cout << ' ' << Bindings()[i].name;
      std::cout << std::endl;
    }
    if (refusalSteps_ > 0 && --refusalSteps_ == 0) {
      faults_.refused_code.reset();
      SetFaults();
    }
  }

  const long reportsPerInvariant_ = EnvNumber("KESSOR_RANDOM_REPORTS").value_or(3);
  const bool trace_ = EnvNumber("KESSOR_RANDOM_TRACE").value_or(0) != 0;
  static constexpr char kSerial[] = "10000001";

  uint32_t seed_ = 0;
  std::mt19937 rng_;
  std::ostringstream oddWhat_;
  std::shared_ptr<sim::FrameLog> log_ = std::make_shared<sim::FrameLog>();
  std::size_t logMark_ = 0;
  sim::PtyInstrument* instrument_ = nullptr;
  int instrumentIndex_ = 0;
  sim::Faults faults_;
  int refusalSteps_ = 0;
  write_invariants::Checker checker_;
  std::set<int> touched_;  // bindings the operator has edited
  std::map<uint8_t, int> shownPlaces_;  // decimals of each edited text field's text in this step
  std::map<int, QString> instrumentText_;  // each text binding as the page showed the instrument's value
  std::map<uint8_t, std::vector<double>> pressShown_;
  std::optional<QString> typedText_;  // the field's text once typed, before the focus left it
  bool unendedReported_ = false;
  std::size_t messagesBefore_ = 0;
  int step_ = 0;
  std::string what_ = "connecting";
  std::map<char, int> counts_;
};

TEST_P(RandomOperatorTest, WritesOnlyWhatTheOperatorCommits) {
  seed_ = GetParam();
  rng_.seed(seed_);
  const int steps = StepsPerSeed();
  RecordProperty("seed", static_cast<int>(seed_));
  std::cout << "random operator: seed " << seed_ << ", " << steps << " steps" << std::endl;

  sim::InstrumentConfig config;
  config.serial_number = kSerial;
  std::vector<std::pair<char, sim::ValueField>> fields;
  ChooseOddSettings(config, fields);
  std::cout << "random operator: odd settings " << oddWhat_.str() << std::endl;
  sim::PtyInstrument& first = PlugSimulated(config);
  for (const auto& [code, field] : fields) ASSERT_TRUE(first.Engine().SetField(code, field, sim::Clock::now()));

  RunWindow(
      [&] {
        if (!WaitFor([&] { return Tab() == kRunTab && !Run().Text(kRunStatusEdit).isEmpty(); })) {
          ADD_FAILURE() << "seed " << seed_ << ": the Run page never showed a poll";
          return window->CloseProgram();
        }
        Activate();
        // Connecting: reads only.
        write_invariants::Step connecting;
        const std::vector<std::string> lines = log_->LinesFrom(0);
        logMark_ = lines.size();
        Report(checker_.Check(connecting, lines));
        for (step_ = 1; step_ <= steps; ++step_) {
          OneStep();
          if (HasFatalFailure()) break;
        }
        window->CloseProgram();
      },
      std::chrono::seconds(60 + steps));  // room for the sanitizers

  std::ostringstream summary;
  for (const auto& [invariant, count] : counts_) summary << " " << invariant << "=" << count;
  std::cout << "random operator: seed " << seed_ << " violations:" << (counts_.empty() ? " none" : summary.str())
            << std::endl;
  if (!counts_.empty()) std::cout << "random operator: rerun with KESSOR_RANDOM_SEED=" << seed_ << std::endl;
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomOperatorTest, ::testing::ValuesIn(SeedsToRun()),
                         [](const auto& info) { return "seed" + std::to_string(info.param); });

}  // namespace
