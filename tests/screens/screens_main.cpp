// Pictures of the program's windows as an X server shows them: the main
// window on each of its tabs and the About box. Usage: kessor-screens DIR
#include <QApplication>
#include <QDir>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <cstdio>

#include "app/application.h"
#include "app/main_window.h"

namespace {

const char* const kTabNames[kTabCount] = {"run", "batch", "rate", "input", "connection"};

void Save(QWidget* window, const QString& path) {
  QTest::qWait(300);  // let the window be drawn
  QPixmap shot = window->screen()->grabWindow(0, window->x(), window->y(), window->frameGeometry().width(),
                                              window->frameGeometry().height());
  if (!shot.save(path)) std::fprintf(stderr, "could not write %s\n", qPrintable(path));
  std::printf("%s\n", qPrintable(path));
}

}  // namespace

int main(int argc, char** argv) {
  CTavlinkApp app(argc, argv);
  QDir out(argc > 1 ? argv[1] : "screenshots");
  out.mkpath(".");
  CTavlinkDlg window;
  QTimer::singleShot(500, [&] {
    for (int tab = 0; tab < kTabCount; ++tab) {
      window.tabHost.SelectTab(tab);
      Save(window.Window(), out.filePath(QString("main-%1.png").arg(kTabNames[tab])));
    }
    QTimer::singleShot(0, [&] {
      Save(QApplication::activeModalWidget(), out.filePath("about.png"));
      QApplication::activeModalWidget()->close();
    });
    window.WindowMenuCommand(kAboutCommand);
    window.CloseProgram();
  });
  window.DoModal();
  return 0;
}
