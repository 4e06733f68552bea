#pragma once
// Control ids of the Connection page (template kConnectionPage).

inline constexpr int kSerialNumberButton = 1046;  // owner-drawn and invisible, top left
inline constexpr int kInstrumentList = 1034;      // instruments by friendly name; typing renames
inline constexpr int kConnectButton = 1060;
inline constexpr int kSetupWifiButton = 1055;     // hidden: nothing shows it
inline constexpr int kHelpButton = 1066;          // "?": friendly names
inline constexpr int kForgetButton = 1070;        // removes the chosen instrument's name record
