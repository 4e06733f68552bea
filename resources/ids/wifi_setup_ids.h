#pragma once
// Control ids of the Wi-Fi setup dialog (template kWifiSetupDialog).

#include "platform/dialog_template.h"

inline constexpr int kWifiEnableCheck = 1065;

// The relay unit's access to the router.
inline constexpr int kWifiRouterHelpButton = 1056;
inline constexpr int kWifiSsidEdit = 1062;
inline constexpr int kWifiSecurityCombo = 1064;
inline constexpr int kWifiPasswordEdit = 1063;

inline constexpr int kWifiPortHelpButton = 1057;
inline constexpr int kWifiPortEdit = 1067;
inline constexpr int kWifiNetworkHelpButton = 1059;
inline constexpr int kWifiNetworkCombo = 1069;  // LAN or Internet

// Remote access by fixed address or domain name.
inline constexpr int kWifiRemoteAccessFrame = 1074;
inline constexpr int kWifiRemoteAccessHelpButton = 1061;
inline constexpr int kWifiAddressLabel = 1075;
inline constexpr int kWifiAddressEdit = 1068;
inline constexpr int kWifiDnsAddressLabel = 1072;
inline constexpr int kWifiDnsAddressEdit = 1070;
inline constexpr int kWifiDnsPasswordLabel = 1073;
inline constexpr int kWifiDnsPasswordEdit = 1071;

inline constexpr int kWifiSaveApplyButton = kOkButton;
inline constexpr int kWifiSaveExitButton = 1076;
