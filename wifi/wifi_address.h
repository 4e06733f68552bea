#pragma once
// The remote address of the Wi-Fi settings: a dotted IPv4 address or a
// domain name.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

using Ipv4Bytes = std::array<uint8_t, 4>;  // network byte order

// The four bytes of a dotted IPv4 address (four decimal numbers 0..255
// separated by dots, read as the session reads the settings file); nullopt
// for anything else, which is taken as a domain name.
std::optional<Ipv4Bytes> DottedAddress(const std::string& text);

// Whether the bytes can go raw inside a Wi-Fi command: a NUL ends the frame
// in memory before it is sent, and a CR ends it on the instrument's side.
bool TravelsAsBytes(const Ipv4Bytes& bytes);

// "a.b.c.d".
std::string DottedText(const Ipv4Bytes& bytes);
