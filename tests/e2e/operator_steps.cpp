#include "tests/e2e/operator_steps.h"

#include <QDeadlineTimer>

#include "resources/dialog_templates.h"
#include "resources/ids/connection_page_ids.h"
#include "resources/ids/main_window_ids.h"

namespace {

constexpr int kArrowInset = 4;  // from the list's right edge: its arrow
constexpr int kClickAgainMs = 3000;
// How long the page may take to search the instruments once shown.
constexpr int kSearchMs = 1500;

}  // namespace

bool OpenInstrumentList(XDisplay& x, Layout& layout, const QString& window, qint64 pid, int timeoutMs) {
  const QRect list = layout.OnPage(kConnectionPage, kInstrumentList);
  QDeadlineTimer deadline(timeoutMs);
  while (!deadline.hasExpired()) {
    if (!x.Click(window, layout.TabCentre(Tab::Connection))) return false;
    // Shown with more than one instrument, the page opens its list itself;
    // a click on the arrow then would close it again.
    if (x.WaitForOtherWindow(pid, window, kSearchMs)) return true;
    if (!x.Click(window, QPoint(list.right() - kArrowInset, list.center().y()))) return false;
    if (x.WaitForOtherWindow(pid, window, kClickAgainMs)) return true;
  }
  return false;
}
