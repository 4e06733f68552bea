// The tab strip: tabs over a framed display area on which pages are placed.

#include <QKeyEvent>
#include <QMouseEvent>
#include <QShortcut>
#include <QStyleOptionTabWidgetFrame>
#include <QStylePainter>
#include <QWheelEvent>

#include "platform/dialog_widgets.h"

namespace {
constexpr int kFrameMargin = 2;  // the frame drawn around the display area
}

void AskingTabBar::mousePressEvent(QMouseEvent* event) {
  int index = tabAt(event->position().toPoint());
  if (event->button() == Qt::LeftButton && index >= 0 && index != currentIndex() && !mayChange_()) return;
  QTabBar::mousePressEvent(event);
}

void AskingTabBar::keyPressEvent(QKeyEvent* event) {
  bool moves = event->key() == Qt::Key_Left || event->key() == Qt::Key_Right || event->key() == Qt::Key_Home ||
               event->key() == Qt::Key_End;
  if (moves && !mayChange_()) return;
  QTabBar::keyPressEvent(event);
}

void AskingTabBar::Step(int delta) {
  if (count() < 2 || !isEnabled()) return;
  const int index = ((currentIndex() + delta) % count() + count()) % count();
  if (!mayChange_()) return;
  setCurrentIndex(index);
}

void AskingTabBar::wheelEvent(QWheelEvent* event) { event->ignore(); }  // tabs change by click or key only

TabStrip::TabStrip(QWidget* parent, std::function<bool()> mayChange)
    : QWidget(parent), bar_(new AskingTabBar(this, std::move(mayChange))) {
  bar_->setDrawBase(false);
  bar_->setExpanding(false);
  // The keys of every tabbed window, anywhere in this strip's window.
  const std::pair<const char*, int> keys[] = {{"Ctrl+Tab", 1},       {"Ctrl+PgDown", 1},          {"Ctrl+Shift+Tab", -1},
                                              {"Ctrl+Shift+Backtab", -1}, {"Ctrl+PgUp", -1}};
  for (const auto& [sequence, delta] : keys) {
    auto* shortcut = new QShortcut(QKeySequence(sequence), this);
    connect(shortcut, &QShortcut::activated, bar_, [bar = bar_, delta] { bar->Step(delta); });
  }
}

int TabStrip::BarHeight() const { return bar_->sizeHint().height(); }

QRect TabStrip::DisplayArea(const QRect& outer) const {
  return outer.adjusted(kFrameMargin, BarHeight() + kFrameMargin, -kFrameMargin, -kFrameMargin);
}

QRect TabStrip::OuterFor(const QRect& display) const {
  return display.adjusted(-kFrameMargin, -BarHeight() - kFrameMargin, kFrameMargin, kFrameMargin);
}

void TabStrip::resizeEvent(QResizeEvent*) { bar_->setGeometry(0, 0, width(), BarHeight()); }

void TabStrip::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionTabWidgetFrame frame;
  frame.initFrom(this);
  frame.rect = rect().adjusted(0, BarHeight() - 1, 0, 0);
  frame.tabBarSize = bar_->sizeHint();
  frame.shape = QTabBar::RoundedNorth;
  painter.drawPrimitive(QStyle::PE_FrameTabWidget, frame);
}
