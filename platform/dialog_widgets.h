#pragma once
// Widgets and records the dialog framework builds its controls from.

#include <QComboBox>
#include <QEvent>
#include <QTabBar>
#include <QWidget>
#include <functional>
#include <vector>

#include "platform/dialog.h"

class QButtonGroup;

// A message posted to a dialog window.
class PostedMessage : public QEvent {
 public:
  static QEvent::Type EventType();
  PostedMessage(int message, intptr_t wParam, intptr_t lParam)
      : QEvent(EventType()), message(message), wParam(wParam), lParam(lParam) {}
  int message;
  intptr_t wParam;
  intptr_t lParam;
};

struct Dialog::RadioGroup {
  int firstId;
  std::vector<int> ids;
  QButtonGroup* buttons;
};

struct Dialog::Binding {
  BindKind kind;
  int id;
  void* member;
};

// A combo box that tells its dialog before its list opens and after it
// closes, whoever opens it.
class NotifyingCombo : public QComboBox {
 public:
  NotifyingCombo(QWidget* parent, std::function<void(Notify)> notify)
      : QComboBox(parent), notify_(std::move(notify)) {}
  bool sorted = false;
  void showPopup() override;
  void hidePopup() override;

 private:
  std::function<void(Notify)> notify_;
};

// A tab bar that asks before the user changes the tab.
class AskingTabBar : public QTabBar {
 public:
  AskingTabBar(QWidget* parent, std::function<bool()> mayChange) : QTabBar(parent), mayChange_(std::move(mayChange)) {}
  // Moves `delta` tabs on, wrapping around, as a click on that tab does.
  void Step(int delta);

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  std::function<bool()> mayChange_;
};

// A tab strip: the tabs over a framed display area, on which the program
// places its pages.
class TabStrip : public QWidget {
 public:
  TabStrip(QWidget* parent, std::function<bool()> mayChange);
  AskingTabBar* bar() const { return bar_; }
  // Display area for an outer rectangle, and the reverse (same coordinates).
  QRect DisplayArea(const QRect& outer) const;
  QRect OuterFor(const QRect& display) const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  int BarHeight() const;
  AskingTabBar* bar_;
};
