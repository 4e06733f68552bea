#include "resources/app_icon.h"

// The SVG icon engine draws the icon at whatever size is asked for, when it
// is first asked for.
QIcon AppIcon() {
  static const QIcon icon(QStringLiteral(":/kessor/icons/kessor.svg"));
  return icon;
}

QPixmap AppIconPixmap(int size) { return AppIcon().pixmap(size, size); }

QIcon FindIcon(int id) { return id == kAppIconId ? AppIcon() : QIcon(); }
