#include "pages/info_popup.h"

#include <QCursor>
#include <QMouseEvent>

#include "resources/dialog_templates.h"

CInfo::CInfo(int popupId) : Dialog(*FindDialogTemplate(popupId)) {}

void CInfo::OnInitDialog() {
  QWidget* window = Window();
  window->move(QCursor::pos() - QPoint(window->width() / 2, window->height() / 2));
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
