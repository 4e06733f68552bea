#pragma once
// Control ids of the main window (template kMainDialog).

inline constexpr int kStatusLine = 1001;
inline constexpr int kTabStrip = 116;      // hosts the five pages
inline constexpr int kCloseButton = 1052;  // hidden
