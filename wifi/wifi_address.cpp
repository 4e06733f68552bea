/*
 * Converts IPv4 addresses between dotted text and four network-order bytes, and tells which
 * addresses can travel raw in a command.
 */
#include "wifi/wifi_address.h"

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include <algorithm>
#include <cstring>

#include "protocol/codes.h"

std::optional<Ipv4Bytes> DottedAddress(const std::string& text) {
  in_addr address{};
  if (inet_pton(AF_INET, text.c_str(), &address) != 1) return std::nullopt;
  Ipv4Bytes bytes;
  std::memcpy(bytes.data(), &address, bytes.size());
  return bytes;
}

bool TravelsAsBytes(const Ipv4Bytes& bytes) {
  return std::none_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0 || b == kCr; });
}

std::string DottedText(const Ipv4Bytes& bytes) {
  std::string text;
  for (uint8_t b : bytes) {
    if (!text.empty()) text += '.';
    text += std::to_string(b);
  }
  return text;
}
