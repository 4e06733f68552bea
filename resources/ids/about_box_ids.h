#pragma once
// Control ids of the About box (template kAboutDialog).

#include "platform/dialog_template.h"

inline constexpr int kAboutIcon = 1230;
inline constexpr int kProductLine = 1226;   // set from the string table
inline constexpr int kVersionLine = 1228;
inline constexpr int kRightsNotice = 1227;  // set from the string table
inline constexpr int kAboutOkButton = kOkButton;
