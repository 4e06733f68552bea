#pragma once
// Short secrets (the Wi-Fi and DNS passwords) kept on disk in a form that only
// the same user on the same computer can turn back: XSalsa20-Poly1305
// (libsodium secretbox) under a 32-byte key of the user's own.
//
// The key lives in $XDG_CONFIG_HOME/kessor-usb/protection.key, or
// ~/.config/kessor-usb/protection.key when XDG_CONFIG_HOME is not set; the
// variable is read at every call. The first protection creates the key
// (file 0600, folder 0700). A key file is used only when it is a regular file
// of exactly 32 bytes, owned by the user, with no group or other permission
// bits; any other key file is left alone and reported, never replaced.
//
// A protected line is the marker followed by the base64 text (original
// alphabet, padded) of nonce and ciphertext: one line of printable ASCII.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

inline constexpr std::string_view kProtectedMarker = "KSP1:";

// Where the key is looked for now.
std::filesystem::path ProtectionKeyPath();

// The protected line for the text, with a fresh random nonce each time.
// nullopt when no key can be had (or libsodium cannot start); `why` then
// says why, naming the key file.
std::optional<std::string> ProtectText(std::string_view clear, std::string* why = nullptr);

enum class Unprotected {
  NotProtected,  // no marker: the line is clear text
  Opened,        // text holds what was protected
  Unreadable,    // marked, but another user's key, no key, or damaged
};

struct UnprotectResult {
  Unprotected state = Unprotected::NotProtected;
  std::string text;  // the clear text when Opened, empty otherwise
  std::string why;   // when Unreadable: why, naming the key file
};

// Never creates a key: a missing key leaves a protected line unreadable.
UnprotectResult UnprotectText(std::string_view line);
