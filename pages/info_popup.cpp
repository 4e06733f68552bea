#include "pages/info_popup.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "resources/dialog_templates.h"

namespace {

constexpr int kGap = 4;  // between the button and the popup

// Moves `wanted` as little as needed to lie whole within `area`.
QPoint KeptWithin(QPoint wanted, const QSize& size, const QRect& area) {
  return {std::clamp(wanted.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())),
          std::clamp(wanted.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height()))};
}

// Right of the button, top edges level; left of it where the right side has
// no room.
QPoint Beside(const QRect& button, const QSize& size, const QRect& area) {
  int x = button.right() + 1 + kGap;
  if (x + size.width() > area.right() + 1) x = button.left() - kGap - size.width();
  return {x, button.top()};
}

}  // namespace

CInfo::CInfo(int popupId, const QWidget* button) : Dialog(*FindDialogTemplate(popupId)), button_(button) {}

void CInfo::OnInitDialog() {
  QWidget* window = Window();
  const QWidget* button = button_ ? button_ : QApplication::focusWidget();
  const QWidget* owner = window->parentWidget() ? window->parentWidget()->window() : window;
  const QRect area = owner->screen() ? owner->screen()->availableGeometry() : QRect();
  QPoint wanted = QCursor::pos() - QPoint(window->width() / 2, window->height() / 2);  // no button: on the pointer
  if (button) wanted = Beside(QRect(button->mapToGlobal(QPoint(0, 0)), button->size()), window->size(), area);
  window->move(area.isValid() ? KeptWithin(wanted, window->size(), area) : wanted);
  // The texts let a click through to the popup.
  window->installEventFilter(this);
  for (QWidget* child : window->findChildren<QWidget*>()) child->installEventFilter(this);
}

bool CInfo::eventFilter(QObject*, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    EndDialog(kOkResult);
    return true;
  }
  return false;
}
