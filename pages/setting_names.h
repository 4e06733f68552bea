#pragma once
// How the operator knows each parameter the pages write, for messages.

#include <cstdint>
#include <string>

// "batch scale factor"; "end of the settings group" for the closing frame.
std::u16string SettingName(uint8_t code);

// A message from the string table with %1, %2, %3 filled in.
std::u16string FormatMessage(int stringId, const std::u16string& a, const std::u16string& b = {},
                             const std::u16string& c = {});
