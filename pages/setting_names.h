#pragma once
// How the operator knows each parameter the pages write, for messages.

#include <cstdint>
#include <string>

#include "link/settings_writer.h"

// "batch scale factor"; "end of the settings group" for the closing frame.
std::u16string SettingName(uint8_t code);

// The string-table message for a write that ended as `end` (%1: the
// setting): refused, not answered, disconnected or not built.
int WriteEndString(WriteEnd end);

// A message from the string table with %1, %2, %3 filled in.
std::u16string FormatMessage(int stringId, const std::u16string& a, const std::u16string& b = {},
                             const std::u16string& c = {});
