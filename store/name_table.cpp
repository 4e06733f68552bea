#include "store/name_table.h"

#include <QStringView>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>
#include <string>

#include "platform/responder.h"
#include "store/operator_text.h"

namespace {

// While the file exists but could not be loaded (or could not be created),
// saving would replace names the table never saw: saves are held back until
// a load succeeds. Each kind of failure is told once until then.
bool fileUnavailable = false;
std::set<int> reportedFailures;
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

// Failure codes of creation are kept apart from those of reading.
constexpr int kCreateFailure = 1 << 20;

void MarkUnavailable(NameTable& table, int failure, const std::u16string& text) {
  table.count = 0;
  fileUnavailable = true;
  if (reportedFailures.insert(failure).second) Tell(text);
}

void Unreadable(NameTable& table, int error) {
  MarkUnavailable(table, error,
                  u"DevicesDB.str could not be read: " + ErrorText(error) +
                      u". The instrument names are not saved until it can be read.");
}

void NotCreated(NameTable& table, int error) {
  MarkUnavailable(table, kCreateFailure | error,
                  u"DevicesDB.str could not be created: " + ErrorText(error) +
                      u". The instrument names are not saved until it can be created.");
}

void Loaded() {
  fileUnavailable = false;
  reportedFailures.clear();
}

enum class ReadResult { Read, Missing, Failed };

ReadResult ReadNameFile(std::vector<uint8_t>& bytes, int& error) {
  std::FILE* file = std::fopen(kNameFile, "rb");
  if (file == nullptr) {
    error = errno;
    return error == ENOENT ? ReadResult::Missing : ReadResult::Failed;
  }
  // Nothing past the 255 records is ever used.
  bytes.resize(kNameImageMax);
  const std::size_t size = std::fread(bytes.data(), 1, bytes.size(), file);
  const bool failed = std::ferror(file) != 0;
  error = errno;
  std::fclose(file);
  bytes.resize(size);
  return failed ? ReadResult::Failed : ReadResult::Read;
}

}  // namespace

std::u16string_view SerialText(const NameRecord& record) { return TextOf(record.serial); }

std::u16string_view FriendlyText(const NameRecord& record) { return TextOf(record.friendly); }

void StoreNameText(std::span<char16_t> field, std::u16string_view text) {
  text = Cut(text).substr(0, field.size() - 1);
  std::fill(std::copy(text.begin(), text.end(), field.begin()), field.end(), u'\0');
}

void ParseNameTable(std::span<const uint8_t> bytes, NameTable& table) {
  if (bytes.size() < kNameCountBytes) {
    table.count = 0;
    return;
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
}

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
  // Twice at most: a file made by someone else between our read and our
  // create is read once more.
  for (int attempt = 0; attempt < 2; ++attempt) {
    switch (ReadNameFile(bytes, error)) {
      case ReadResult::Read:
        ParseNameTable(bytes, table);
        Loaded();
        return;
      case ReadResult::Failed:
        Unreadable(table, error);
        return;
      case ReadResult::Missing:
        break;
    }
    std::FILE* file = std::fopen(kNameFile, "wbx");  // never over an existing file
    if (file == nullptr) {
      if (errno == EEXIST) continue;
      NotCreated(table, errno);
      return;
    }
    const uint8_t zero[kNameCountBytes] = {};
    bool written = std::fwrite(zero, 1, sizeof zero, file) == sizeof zero;
    error = errno;
    if (std::fclose(file) != 0 && written) {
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
  // A name that exists and yet cannot be opened (a dangling link).
  Unreadable(table, error);
}

bool SaveNameTable(const NameTable& table) {
  if (fileUnavailable) return false;
  const std::vector<uint8_t> image = NameTableImage(table);
  // Existing file only, not truncated: an older, longer file keeps its tail.
  std::FILE* file = std::fopen(kNameFile, "r+b");
  int error = errno;
  bool saved = false;
  if (file != nullptr) {
    saved = std::fwrite(image.data(), 1, image.size(), file) == image.size();
    error = errno;
    if (std::fclose(file) != 0 && saved) {
      saved = false;
      error = errno;
    }
  }
  if (!saved) Tell(u"DevicesDB.str could not be saved: " + ErrorText(error) + u".");
  return saved;
}

int FindOrAddName(NameTable& table, std::u16string_view serial) {
  const std::u16string_view text = Cut(serial);
  const int count = Slots(table);
  for (int i = 0; i < count; ++i) {
    if (SerialText(table.records[i]) == text) return i;
  }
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
