#pragma once
// The program icon (icon resource 145), drawn from SVG at the usual sizes.

#include <QIcon>
#include <QPixmap>

inline constexpr int kAppIconId = 145;

// The icon, drawn from SVG at any size asked for.
QIcon AppIcon();

// The icon drawn at size × size pixels.
QPixmap AppIconPixmap(int size);

// The icon resource with the given id (as an Icon control names it); a null
// icon when there is none.
QIcon FindIcon(int id);
