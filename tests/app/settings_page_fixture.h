#pragma once
// A settings page of the real program against a simulated instrument: the
// operator's clicks and typing, and the frames the instrument received.

#include <string>
#include <vector>

#include "tests/app/app_fixture.h"

class SettingsPageTest : public AppTest {
 protected:
  static constexpr char kLockQueryFrame[] = "22 0D";
  static constexpr char kSettingsRequest[] = "20 50 0D";
  static constexpr char kEndOfWrites[] = "14 6D 30 0D";

  sim::PtyInstrument& PlugInstrument() {
    instrument = &Plug("10000001");
    return *instrument;
  }
  void Set(char code, const std::string& text) {
    ASSERT_TRUE(instrument->Engine().SetSetting(code, text, sim::Clock::now())) << code;
  }
  void ShowTab(int tab) {
    ASSERT_TRUE(WaitFor([&] { return window->tabHost.SelectTab(tab) == tab; }));
  }

  // Types into a field as the operator does, then tabs out of it.
  void Type(Dialog& page, int id, const QString& text) {
    QWidget* field = page.Control(id);
    QTest::mouseClick(field, Qt::LeftButton);
    // Selected with keys that digits-only fields let through.
    QTest::keyClick(field, Qt::Key_End);
    QTest::keyClick(field, Qt::Key_Home, Qt::ShiftModifier);
    QTest::keyClick(field, Qt::Key_Delete);
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Tab);
  }

  // The frames the instrument received from log line `from` on.
  std::vector<std::string> Received(std::size_t from = 0, const std::string& starting = "") {
    return ReceivedFrames(instrument->Log(), from, starting);
  }
  std::vector<std::string> Writes(std::size_t from) { return Received(from, "14 "); }
  // The parameter code of each write, in order ('m' for the closing frame).
  std::string WrittenCodes(std::size_t from) {
    std::string codes;
    for (const std::string& frame : Writes(from)) codes += static_cast<char>(std::stoi(frame.substr(3, 2), nullptr, 16));
    return codes;
  }
  std::size_t Mark() { return instrument->Log().Count(); }
  void WaitForFrames(const std::string& frame, std::size_t count) {
    std::size_t from = Mark();
    ASSERT_TRUE(WaitFor([&] { return Received(from, frame).size() >= count; }));
  }
  std::vector<int> Shown(Dialog& page, std::vector<int> ids) {
    std::vector<int> shown;
    for (int id : ids)
      if (page.IsControlShown(id)) shown.push_back(id);
    return shown;
  }

  sim::PtyInstrument* instrument = nullptr;
};
