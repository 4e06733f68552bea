// The least a Qt dialog program does: a dialog with a label, shown, then one
// queued event handled.
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QLabel>
#include <QTimer>

namespace {
class ShownWatch : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Show) QTimer::singleShot(0, [] { _exit(0); });
    return false;
  }
};
}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QDialog dialog;
  dialog.setWindowTitle("Baseline");
  QLabel label("Disconnected", &dialog);
  ShownWatch watch;
  dialog.installEventFilter(&watch);
  return dialog.exec();
}
