// The program itself, ending as soon as its main window is shown and the
// Connection page has handled LinkNotify: what an operator waits for.
#include <unistd.h>

#include <QEvent>
#include <QTimer>
#include <QWidget>

#include "app/application.h"
#include "platform/dialog.h"
#include "platform/dialog_widgets.h"

namespace {

class ReadyWatch : public QObject {
 public:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == PostedMessage::EventType() && static_cast<PostedMessage*>(event)->message == LinkNotify) {
      QTimer::singleShot(0, [this] { linkNotified_ = true; Check(); });  // after its handler
    }
    if (event->type() == QEvent::Show && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow()) {
      shown_ = true;
      Check();
    }
    return false;
  }

 private:
  void Check() {
    if (shown_ && linkNotified_) _exit(0);
  }
  bool shown_ = false;
  bool linkNotified_ = false;
};

}  // namespace

int main(int argc, char** argv) {
  CTavlinkApp app(argc, argv);
  ReadyWatch watch;
  qApp->installEventFilter(&watch);
  return app.Run();
}
