#pragma once
// Texts for the operator's message boxes from what the C library and the
// file system give in the local 8-bit encoding.

#include <string>
#include <string_view>

std::u16string LocalText(std::string_view text);

// The system's reason for an errno value.
std::u16string ErrorText(int error);
