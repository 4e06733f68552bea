#include "resources/app_icon.h"

#include <QPainter>
#include <QSvgRenderer>

namespace {

constexpr int kSizes[] = {16, 24, 32, 48, 64, 256};

}  // namespace

QPixmap AppIconPixmap(int size) {
  QSvgRenderer renderer(QStringLiteral(":/kessor/icons/kessor.svg"));
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  {
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, size, size));
  }
  return pixmap;
}

QIcon AppIcon() {
  QIcon icon;
  for (int size : kSizes) icon.addPixmap(AppIconPixmap(size));
  return icon;
}

QIcon FindIcon(int id) { return id == kAppIconId ? AppIcon() : QIcon(); }
