#pragma once
// The Wi-Fi settings file and the Wi-Fi commands hold one byte per
// character: the characters U+0000..U+00FF, byte value = code point.

#include <string>

// Whether every character of the text has a one-byte form.
bool FitsOneByte(const std::u16string& text);

// The one-byte form; only meaningful when FitsOneByte holds (other units
// become '?').
std::string OneByteText(const std::u16string& text);

// The characters of one-byte text.
std::u16string WideText(const std::string& text);
