#pragma once
// Every dialog of the program as data, found by its resource id.

#include <vector>

#include "platform/dialog_template.h"

inline constexpr int kAboutDialog = 100;
inline constexpr int kMainDialog = 102;
inline constexpr int kConnectionPage = 132;
inline constexpr int kSerialNumberDialog = 133;
inline constexpr int kWifiSetupDialog = 142;
inline constexpr int kConnectionHelp = 144;     // friendly names
inline constexpr int kRouterHelp = 147;         // Wi-Fi access to the router
inline constexpr int kPortHelp = 148;           // port pair
inline constexpr int kNetworkHelp = 149;        // LAN or Internet
inline constexpr int kRemoteAccessHelp = 150;   // static address, DNS, port forwarding
inline constexpr int kRatePage = 156;
inline constexpr int kBatchPage = 158;
inline constexpr int kInputPage = 160;
inline constexpr int kRunPage = 162;

// The template with the given id; nullptr when there is none.
const DialogTemplate* FindDialogTemplate(int id);

// All templates, in no particular order.
std::vector<const DialogTemplate*> AllDialogTemplates();
