#include "platform/protection.h"

#include <fcntl.h>
#include <pwd.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <vector>

namespace {

constexpr std::size_t kKeySize = crypto_secretbox_KEYBYTES;
constexpr std::size_t kNonceSize = crypto_secretbox_NONCEBYTES;
constexpr std::size_t kMacSize = crypto_secretbox_MACBYTES;
constexpr int kBase64 = sodium_base64_VARIANT_ORIGINAL;
constexpr const char* kFolderName = "kessor-usb";
constexpr const char* kKeyName = "protection.key";

bool SodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Key bytes, wiped when they go out of scope.
struct Key {
  std::array<unsigned char, kKeySize> bytes{};
  ~Key() { sodium_memzero(bytes.data(), bytes.size()); }
};

enum class KeyState { Ready, Missing, Refused };

std::string ErrnoText(int error) { return std::generic_category().message(error); }

std::string About(const std::filesystem::path& path, const std::string& what) {
  return "the key file " + path.string() + " " + what;
}

bool ReadAll(int fd, unsigned char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::read(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool WriteAll(int fd, const unsigned char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

KeyState ReadKey(const std::filesystem::path& path, Key& key, std::string& why) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return KeyState::Missing;
    why = About(path, "cannot be read: " + ErrnoText(errno));
    return KeyState::Refused;
  }
  // Anything but the user's own private 32-byte file is someone else's
  // business: refuse it rather than use or replace it.
  struct stat st {};
  KeyState state = KeyState::Refused;
  if (::fstat(fd, &st) != 0) {
    why = About(path, "cannot be read: " + ErrnoText(errno));
  } else if (!S_ISREG(st.st_mode)) {
    why = About(path, "is not a regular file");
  } else if (st.st_uid != ::geteuid()) {
    why = About(path, "belongs to another user");
  } else if ((st.st_mode & 077) != 0) {
    why = About(path, "is open to other users (it must have mode 0600)");
  } else if (st.st_size != static_cast<off_t>(kKeySize)) {
    why = About(path, "does not hold a key of 32 bytes");
  } else if (!ReadAll(fd, key.bytes.data(), kKeySize)) {
    why = About(path, "cannot be read");
  } else {
    state = KeyState::Ready;
  }
  ::close(fd);
  return state;
}

bool IsFolder(const std::filesystem::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeFolders(const std::filesystem::path& folder, std::string& why) {
  std::filesystem::path partial;
  for (const auto& part : folder) {
    partial /= part;
    // chmod as well: a restrictive umask must not leave the folder unusable.
    if (::mkdir(partial.c_str(), 0700) == 0 && ::chmod(partial.c_str(), 0700) == 0) continue;
    const int error = errno;
    if (error == EEXIST || IsFolder(partial)) continue;
    why = "the folder " + partial.string() + " cannot be created: " + ErrnoText(error);
    return false;
  }
  return true;
}

// Writes a new key under a private temporary name, then publishes it with
// link(), which never replaces a key that another process made meanwhile;
// that key is then the one used.
KeyState CreateKey(const std::filesystem::path& path, Key& key, std::string& why) {
  if (!MakeFolders(path.parent_path(), why)) return KeyState::Refused;
  randombytes_buf(key.bytes.data(), kKeySize);

  std::string temp = path.string() + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());  // O_CREAT | O_EXCL, mode 0600
  if (fd < 0) {
    why = About(path, "cannot be created: " + ErrnoText(errno));
    return KeyState::Refused;
  }
  const bool written = ::fchmod(fd, 0600) == 0 && WriteAll(fd, key.bytes.data(), kKeySize) &&
                       ::fsync(fd) == 0;
  const int writeError = errno;
  ::close(fd);
  if (!written) {
    ::unlink(temp.c_str());
    why = About(path, "cannot be written: " + ErrnoText(writeError));
    return KeyState::Refused;
  }
  const bool published = ::link(temp.c_str(), path.c_str()) == 0;
  const int linkError = errno;
  ::unlink(temp.c_str());
  if (published) return KeyState::Ready;
  if (linkError == EEXIST) {
    const KeyState theirs = ReadKey(path, key, why);
    if (theirs != KeyState::Missing) return theirs;
  }
  why = About(path, "cannot be created: " + ErrnoText(linkError));
  return KeyState::Refused;
}

}  // namespace

std::filesystem::path ProtectionKeyPath() {
  // XDG asks for relative values to be ignored.
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') {
    return std::filesystem::path(config) / kFolderName / kKeyName;
  }
  std::filesystem::path home;
  if (const char* env = std::getenv("HOME"); env != nullptr && env[0] != '\0') {
    home = env;
  } else if (const passwd* user = ::getpwuid(::geteuid()); user != nullptr && user->pw_dir) {
    home = user->pw_dir;
  }
  if (home.empty()) return {};
  return home / ".config" / kFolderName / kKeyName;
}

std::optional<std::string> ProtectText(std::string_view clear, std::string* why) {
  std::string reason;
  Key key;
  KeyState state = KeyState::Refused;
  const std::filesystem::path path = ProtectionKeyPath();
  if (!SodiumReady()) {
    reason = "libsodium could not be started";
  } else if (path.empty()) {
    reason = "there is no home folder for the key file";
  } else {
    state = ReadKey(path, key, reason);
    if (state == KeyState::Missing) state = CreateKey(path, key, reason);
  }
  if (state != KeyState::Ready) {
    if (why != nullptr) *why = reason;
    return std::nullopt;
  }

  std::vector<unsigned char> box(kNonceSize + kMacSize + clear.size());
  randombytes_buf(box.data(), kNonceSize);
  crypto_secretbox_easy(box.data() + kNonceSize, reinterpret_cast<const unsigned char*>(clear.data()),
                        clear.size(), box.data(), key.bytes.data());

  std::string text(sodium_base64_ENCODED_LEN(box.size(), kBase64), '\0');
  sodium_bin2base64(text.data(), text.size(), box.data(), box.size(), kBase64);
  text.pop_back();  // the terminating NUL
  return std::string(kProtectedMarker) + text;
}

UnprotectResult UnprotectText(std::string_view line) {
  if (!line.starts_with(kProtectedMarker)) return {Unprotected::NotProtected, {}, {}};
  const std::filesystem::path path = ProtectionKeyPath();
  auto unreadable = [](std::string why) { return UnprotectResult{Unprotected::Unreadable, {}, std::move(why)}; };
  if (!SodiumReady()) return unreadable("libsodium could not be started");
  if (path.empty()) return unreadable("there is no home folder for the key file");

  const std::string_view body = line.substr(kProtectedMarker.size());
  std::vector<unsigned char> box(body.size() / 4 * 3 + 3);
  std::size_t size = 0;
  // No ignored characters and no end pointer: the whole body must decode.
  if (sodium_base642bin(box.data(), box.size(), body.data(), body.size(), nullptr, &size, nullptr,
                        kBase64) != 0 ||
      size < kNonceSize + kMacSize) {
    return unreadable(About(path, "cannot open it: the stored line is damaged"));
  }

  Key key;
  std::string why;
  switch (ReadKey(path, key, why)) {
    case KeyState::Missing:
      return unreadable(About(path, "does not exist"));
    case KeyState::Refused:
      return unreadable(why);
    case KeyState::Ready:
      break;
  }

  std::string text(size - kNonceSize - kMacSize, '\0');
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(text.data()), box.data() + kNonceSize,
                                 size - kNonceSize, box.data(), key.bytes.data()) != 0) {
    return unreadable(About(path, "cannot open it: it was protected with another key, or the stored line is damaged"));
  }
  return {Unprotected::Opened, std::move(text), {}};
}
