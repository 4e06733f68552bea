#include "store/name_table.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <QStringView>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <random>
#include <set>
#include <string>

#include "platform/responder.h"
#include "store/operator_text.h"

namespace {

// While the file exists but could not be loaded (or could not be created),
// saving would replace names the table never saw: saves are held back until
// a load succeeds. Each failure is told once until then.
bool fileUnavailable = false;
std::set<std::u16string> reportedFailures;
bool fullReported = false;

std::u16string_view TextOf(std::span<const char16_t> field) {
  const auto end = std::find(field.begin(), field.end(), u'\0');
  return {field.data(), static_cast<std::size_t>(end - field.begin())};
}

void Terminate(std::span<char16_t> field) {
  if (std::find(field.begin(), field.end(), u'\0') == field.end()) field.back() = u'\0';
}

constexpr bool IsHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }

// The text as the table keeps it: up to a NUL, at most kNameTextMax units, never
// splitting a surrogate pair.
std::u16string_view Cut(std::u16string_view text) {
  text = text.substr(0, text.find(u'\0'));
  if (text.size() <= kNameTextMax) return text;
  std::size_t size = kNameTextMax;
  if (IsHighSurrogate(text[size - 1])) --size;
  return text.substr(0, size);
}

constexpr std::size_t kSerialBytes = kSerialUnits * 2;

// The bytes present for a field replace its units, little-endian; a lone
// last byte replaces only the low half of its unit, as a plain read would.
void ReadField(std::span<char16_t> field, std::span<const uint8_t> bytes) {
  for (std::size_t at = 0; at < bytes.size() && at / 2 < field.size(); ++at) {
    char16_t& unit = field[at / 2];
    unit = at % 2 == 0 ? static_cast<char16_t>((unit & 0xFF00) | bytes[at])
                       : static_cast<char16_t>((unit & 0x00FF) | bytes[at] << 8);
  }
}

uint8_t* WriteField(uint8_t* out, std::span<const char16_t> field) {
  for (const char16_t unit : field) {
    *out++ = static_cast<uint8_t>(unit);
    *out++ = static_cast<uint8_t>(unit >> 8);
  }
  return out;
}

int Slots(const NameTable& table) { return std::clamp(table.count, 0, kNameSlots); }

void Tell(const std::u16string& text) { CurrentResponder().ShowMessage(text); }

void Told(const std::u16string& text) {
  fileUnavailable = true;
  if (reportedFailures.insert(text).second) Tell(text);
}

void MarkUnavailable(NameTable& table, const std::u16string& text) {
  table.count = 0;
  Told(text);
}

void Unreadable(NameTable& table, int error) {
  MarkUnavailable(table, u"DevicesDB.str could not be read: " + ErrorText(error) +
                      u". The instrument names are not saved until it can be read.");
}

void NotCreated(NameTable& table, int error) {
  MarkUnavailable(table, u"DevicesDB.str could not be created: " + ErrorText(error) +
                      u". The instrument names are not saved until it can be created.");
}

// What the name is when it is not a plain file; empty when it is one.
std::u16string NotAFile(mode_t mode) {
  if (S_ISREG(mode)) return {};
  if (S_ISLNK(mode)) return u"a symbolic link";
  if (S_ISDIR(mode)) return u"a folder";
  if (S_ISFIFO(mode)) return u"a named pipe";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return u"a device";
  return u"not a plain file";
}

std::u16string NotAFileText(const std::u16string& what) {
  return u"DevicesDB.str is " + what +
         u", not a plain file: the instrument names are neither read from it nor saved to it. Replace it with "
         u"the file itself, or remove it.";
}

void Damaged(int32_t count, std::size_t size) {
  Told(u"DevicesDB.str is damaged: it says " + QString::number(count).toStdU16String() + u" records but holds " +
       QString::number(size).toStdU16String() +
       u" bytes. It is kept for inspection and not overwritten; the instrument names of this run are not saved.");
}

void Loaded() {
  fileUnavailable = false;
  reportedFailures.clear();
}

enum class ReadResult { Read, Missing, Failed, NotAFile };

// Reads at most the largest image and one byte more: nothing past the 255
// records is ever used, and a huge file is not read whole. The name is
// looked at before it is opened, so that a link is never followed and a
// pipe or a device is never opened; the open refuses a link that appeared
// meanwhile and does not wait for a pipe's writer.
ReadResult ReadNameFile(std::vector<uint8_t>& bytes, std::size_t& fileSize, int& error, std::u16string& notAFile) {
  struct stat info {};
  if (::lstat(kNameFile, &info) != 0) {
    error = errno;
    return error == ENOENT ? ReadResult::Missing : ReadResult::Failed;
  }
  notAFile = NotAFile(info.st_mode);
  if (!notAFile.empty()) return ReadResult::NotAFile;
  const int fd = ::open(kNameFile, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = errno;
    if (error == ELOOP) notAFile = u"a symbolic link";
    return error == ELOOP ? ReadResult::NotAFile : error == ENOENT ? ReadResult::Missing : ReadResult::Failed;
  }
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    error = errno;
    notAFile = NotAFile(info.st_mode);
    ::close(fd);
    return notAFile.empty() ? ReadResult::Failed : ReadResult::NotAFile;
  }
  fileSize = static_cast<std::size_t>(info.st_size);
  bytes.resize(kNameImageMax + 1);
  std::size_t size = 0;
  ReadResult result = ReadResult::Read;
  while (size < bytes.size()) {
    const ssize_t got = ::read(fd, bytes.data() + size, bytes.size() - size);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = errno;
      result = ReadResult::Failed;
    }
    if (got <= 0) break;
    size += static_cast<std::size_t>(got);
  }
  ::close(fd);
  bytes.resize(size);
  return result;
}

bool WriteAll(int fd, const std::vector<uint8_t>& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      if (wrote == 0) errno = EIO;
      return false;
    }
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

// A new file beside the name file, "DevicesDB.str." and six random
// characters, created exclusively (never over anything that exists, never
// through a link), readable by all as the name file was; -1 with errno set
// when none could be made.
int CreateTemporary(std::string& path) {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::random_device random;
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
  for (int attempt = 0; attempt < 100; ++attempt) {
    path = std::string(kNameFile) + ".";
    for (int i = 0; i < 6; ++i) path += kLetters[pick(random)];
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

// The whole image into a new file, flushed, then renamed over the name
// file; 0, or the error of the step that failed, the new file removed.
int ReplaceNameFile(const std::vector<uint8_t>& image) {
  std::string temporary;
  const int fd = CreateTemporary(temporary);
  if (fd < 0) return errno;
  int error = 0;
  if (!WriteAll(fd, image) || ::fsync(fd) != 0) error = errno;
  if (::close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && ::rename(temporary.c_str(), kNameFile) != 0) error = errno;
  if (error != 0) {
    ::unlink(temporary.c_str());
    return error;
  }
  // The rename itself reaches the disk with the folder.
  if (const int folder = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); folder >= 0) {
    ::fsync(folder);
    ::close(folder);
  }
  return 0;
}

}  // namespace

std::u16string_view SerialText(const NameRecord& record) { return TextOf(record.serial); }

std::u16string_view FriendlyText(const NameRecord& record) { return TextOf(record.friendly); }

void StoreNameText(std::span<char16_t> field, std::u16string_view text) {
  text = Cut(text).substr(0, field.size() - 1);
  std::fill(std::copy(text.begin(), text.end(), field.begin()), field.end(), u'\0');
}

bool ParseNameTable(std::span<const uint8_t> bytes, NameTable& table) {
  if (bytes.size() < kNameCountBytes) {
    table.count = 0;
    return bytes.empty();
  }
  const uint32_t raw = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
  const int32_t count = std::clamp(static_cast<int32_t>(raw), 0, kNameSlots);

  // As a plain read into the records would: whatever part of a record the
  // bytes hold replaces it; the rest of the slots stay as they were.
  const std::span<const uint8_t> records = bytes.subspan(kNameCountBytes);
  for (int i = 0; i < count; ++i) {
    const std::size_t start = i * kNameRecordBytes;
    if (start >= records.size()) break;
    const std::span<const uint8_t> record = records.subspan(start, std::min(kNameRecordBytes, records.size() - start));
    ReadField(table.records[i].serial, record.first(std::min(record.size(), kSerialBytes)));
    if (record.size() > kSerialBytes) ReadField(table.records[i].friendly, record.subspan(kSerialBytes));
  }
  for (int i = 0; i < count; ++i) {
    Terminate(table.records[i].serial);
    Terminate(table.records[i].friendly);
  }
  table.count = count;
  return count == static_cast<int32_t>(raw) && records.size() >= count * kNameRecordBytes;
}

namespace {

int32_t CountOf(std::span<const uint8_t> bytes) {
  if (bytes.size() < kNameCountBytes) return 0;
  return static_cast<int32_t>(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24);
}

}  // namespace

std::vector<uint8_t> NameTableImage(const NameTable& table) {
  const int count = Slots(table);
  std::vector<uint8_t> image(kNameCountBytes + count * kNameRecordBytes);
  uint8_t* out = image.data();
  for (std::size_t i = 0; i < kNameCountBytes; ++i) *out++ = static_cast<uint8_t>(count >> (8 * i));
  for (int i = 0; i < count; ++i) {
    out = WriteField(out, table.records[i].serial);
    out = WriteField(out, table.records[i].friendly);
  }
  return image;
}

void LoadNameTable(NameTable& table) {
  std::vector<uint8_t> bytes;
  int error = 0;
  std::u16string notAFile;
  std::size_t fileSize = 0;
  // Twice at most: a file made by someone else between our read and our
  // create is read once more.
  for (int attempt = 0; attempt < 2; ++attempt) {
    switch (ReadNameFile(bytes, fileSize, error, notAFile)) {
      case ReadResult::Read:
        if (ParseNameTable(bytes, table)) {
          Loaded();
        } else {
          Damaged(CountOf(bytes), std::max(fileSize, bytes.size()));
        }
        return;
      case ReadResult::Failed:
        Unreadable(table, error);
        return;
      case ReadResult::NotAFile:
        MarkUnavailable(table, NotAFileText(notAFile));
        return;
      case ReadResult::Missing:
        break;
    }
    // Never over an existing file or through a link.
    const int fd = ::open(kNameFile, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      NotCreated(table, errno);
      return;
    }
    bool written = WriteAll(fd, std::vector<uint8_t>(kNameCountBytes, 0));
    error = errno;
    if (::close(fd) != 0 && written) {
      written = false;
      error = errno;
    }
    if (!written) {
      NotCreated(table, error);
      return;
    }
    table.count = 0;
    Loaded();
    return;
  }
  Unreadable(table, error);
}

bool SaveNameTable(const NameTable& table) {
  if (fileUnavailable) return false;
  // A link, a folder, a pipe or a device put in the file's place since the
  // load is left as it is.
  struct stat info {};
  if (::lstat(kNameFile, &info) == 0) {
    if (std::u16string what = NotAFile(info.st_mode); !what.empty()) {
      Tell(u"DevicesDB.str could not be saved: it is " + what + u", not a plain file.");
      return false;
    }
  }
  if (const int error = ReplaceNameFile(NameTableImage(table)); error != 0) {
    Tell(u"DevicesDB.str could not be saved: " + ErrorText(error) + u".");
    return false;
  }
  return true;
}

int FindName(const NameTable& table, std::u16string_view serial) {
  const std::u16string_view text = Cut(serial);
  const int count = Slots(table);
  for (int i = 0; i < count; ++i) {
    if (SerialText(table.records[i]) == text) return i;
  }
  return -1;
}

namespace {

void RemoveRecord(NameTable& table, int index) {
  const int count = Slots(table);
  std::copy(table.records + index + 1, table.records + count, table.records + index);
  table.records[count - 1] = NameRecord{};
  table.count = count - 1;
}

// The oldest record whose friendly name is still its serial number and that
// is not in use; -1 when there is none.
int OldestNeverRenamed(const NameTable& table, std::span<const int> inUse) {
  for (int i = 0; i < Slots(table); ++i) {
    const NameRecord& record = table.records[i];
    if (FriendlyText(record) != SerialText(record)) continue;
    if (std::find(inUse.begin(), inUse.end(), i) != inUse.end()) continue;
    return i;
  }
  return -1;
}

}  // namespace

int FindOrAddName(NameTable& table, std::u16string_view serial, std::span<const int> inUse, int* removed) {
  if (removed) *removed = -1;
  const std::u16string_view text = Cut(serial);
  if (const int found = FindName(table, text); found != -1) return found;
  if (Slots(table) == kNameSlots) {
    if (const int oldest = OldestNeverRenamed(table, inUse); oldest != -1) {
      RemoveRecord(table, oldest);
      if (removed) *removed = oldest;
    }
  }
  const int count = Slots(table);
  if (count == kNameSlots) {
    if (!fullReported) {
      fullReported = true;
      Tell(u"The instrument list is full (255 instruments). Instrument " + std::u16string(text) +
           u" was not added.");
    }
    return -1;
  }
  NameRecord& record = table.records[count];
  StoreNameText(record.serial, text);
  StoreNameText(record.friendly, text);
  table.count = count + 1;
  SaveNameTable(table);
  return count;
}

bool ForgetName(NameTable& table, int index) {
  if (index < 0 || index >= Slots(table)) return false;
  auto shorter = std::make_unique<NameTable>(table);
  RemoveRecord(*shorter, index);
  if (!SaveNameTable(*shorter)) return false;
  table = *shorter;
  return true;
}

bool SetFriendlyName(NameTable& table, int index, std::u16string_view name) {
  const int count = Slots(table);
  const std::u16string_view text = Cut(name);
  if (index < 0 || index >= count || text.empty()) return false;
  const QStringView wanted(text.data(), static_cast<qsizetype>(text.size()));
  for (int i = 0; i < count; ++i) {
    const std::u16string_view other = FriendlyText(table.records[i]);
    const QStringView have(other.data(), static_cast<qsizetype>(other.size()));
    if (have.compare(wanted, Qt::CaseInsensitive) == 0) return false;
  }
  StoreNameText(table.records[index].friendly, text);
  SaveNameTable(table);
  return true;
}
