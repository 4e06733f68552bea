#pragma once
// The program icon (icon resource 145), drawn from SVG at the usual sizes.

#include <QIcon>
#include <QPixmap>

inline constexpr int kAppIconId = 145;

// The icon with pixmaps at 16, 24, 32, 48, 64 and 256 pixels.
QIcon AppIcon();

// The icon drawn at size × size pixels.
QPixmap AppIconPixmap(int size);

// The icon resource with the given id (as an Icon control names it); a null
// icon when there is none.
QIcon FindIcon(int id);
