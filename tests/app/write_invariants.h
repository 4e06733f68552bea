#pragma once
// Rules for what reaches an instrument while an operator works the window,
// checked frame by frame on the simulated instrument's log, one operator
// step at a time:
//  a. every frame is one the tool sends (tests/support/protocol_frames.h);
//  b. a parameter write carries the field exactly as the instrument reported
//     it at the last settings read (or as the tool wrote it since), or a
//     number the operator had in the parameter's field when the step
//     committed it;
//  c. only steps that commit something write: every other step reads;
//  d. a digit the instrument reported outside its range never goes back
//     unless the operator chose a value for the parameter.
// "As read" follows the settings streams in the log: the instrument's
// records and value replies, taken over when the stream reaches its end.

#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/protocol_frames.h"

namespace write_invariants {

using tool_frames::Bytes;
using tool_frames::Field;

// What a step may send besides reads.
struct Allowed {
  std::set<uint8_t> codes;     // parameter writes
  bool endOfWrites = false;
  std::set<uint8_t> commands;  // start, stop, reset batch, reset total
  bool showReading = false;

  void Add(const Allowed& other) {
    codes.insert(other.codes.begin(), other.codes.end());
    endOfWrites = endOfWrites || other.endOfWrites;
    commands.insert(other.commands.begin(), other.commands.end());
    showReading = showReading || other.showReading;
  }
};

// One operator step as the checker needs it.
struct Step {
  Allowed allowed;
  // Parameters whose field the operator has edited since the settings
  // were last shown, on the page this step commits.
  std::set<uint8_t> edited;
  // The numbers those fields showed while the step committed them; none
  // for a field without a number. `shown` are texts the page has already
  // put in its own form (at the press of a button the field had left), to be
  // written as they are; `typed` are texts as the operator typed them, which
  // the page may round to what the parameter carries.
  std::map<uint8_t, std::vector<double>> shown;
  std::map<uint8_t, std::vector<double>> typed;
  // The decimals those fields' texts show: a field showing the instrument's
  // value rounded to them, written back as read, is no change.
  std::map<uint8_t, int> shownPlaces;
  // Fields whose sign the page does not keep (scale factors, scaling).
  std::set<uint8_t> magnitudeOnly;
  // Undo: the page puts back what it held before the operator's edits.
  bool reverts = false;
  // A message box came up in this step (a refusal may put a field back).
  bool messageShown = false;
};

struct Violation {
  char invariant;
  std::string frame;  // hex, as logged
  std::string why;
};

// The least number of decimals that writes `value` exactly.
inline int Decimals(double value) {
  for (int k = 0; k < 8; ++k) {
    const double scaled = value * std::pow(10.0, k);
    if (std::fabs(scaled - std::round(scaled)) < 1e-6 * std::max(1.0, std::fabs(scaled))) return k;
  }
  return 8;
}

// Whether a written value is the number shown, up to single precision and,
// for a typed text, rounding to the decimals the write carries.
inline bool SameNumber(double written, double shown, bool magnitudeOnly, bool rounded) {
  if (magnitudeOnly) {
    written = std::fabs(written);
    shown = std::fabs(shown);
  }
  double tolerance = 2e-7 * std::fabs(shown) + 1e-9;
  if (rounded) tolerance += 0.5 * std::pow(10.0, -Decimals(written)) * (1 + 1e-9);
  return std::fabs(written - shown) <= tolerance;
}

inline std::string Join(const std::vector<double>& numbers) {
  std::ostringstream out;
  for (std::size_t i = 0; i < numbers.size(); ++i) out << (i ? ", " : "") << numbers[i];
  return numbers.empty() ? "no number" : out.str();
}

class Checker {
 public:
  // The log lines of one step; the violations found in them.
  std::vector<Violation> Check(const Step& step, const std::vector<std::string>& lines) {
    step_ = &step;
    violations_.clear();
    readStarted_ = completeRead_ = false;
    // What the operator's fields showed in any step since the last read
    // counts as entered, committed then or later.
    for (const auto* numbers : {&step.shown, &step.typed})
      for (const auto& [code, values] : *numbers) entered_[code].insert(entered_[code].end(), values.begin(), values.end());
    for (const std::string& line : lines) {
      const std::size_t rx = line.find(" rx ");
      const std::size_t tx = line.find(" tx ");
      if (rx != std::string::npos) Received(tool_frames::FromHex(std::string_view(line).substr(rx + 4)));
      if (tx != std::string::npos) Sent(tool_frames::FromHex(std::string_view(line).substr(tx + 4)));
    }
    return violations_;
  }
  // A settings request, or a stream read to its end, in the last step.
  bool ReadStarted() const { return readStarted_; }
  bool CompleteRead() const { return completeRead_; }
  bool EverRead() const { return !asRead_.empty(); }

 private:
  struct Held {
    int digit = -1;  // digit and flag parameters
    std::optional<Field> field;
  };

  void Received(const Bytes& bytes) {
    const tool_frames::Frame f = tool_frames::Parse(bytes);
    const std::string hex = tool_frames::ToHex(bytes);
    if (stream_ && !(bytes.size() == 2 && bytes[0] == kAck)) EndStream(false);
    if (bytes.size() == 3 && bytes[0] == kSettingsRead) {
      stream_ = true;
      readStarted_ = true;
      records_.clear();
      valueDue_ = 0;
    }
    if (f.kind == tool_frames::Kind::kInvalid) Add('a', hex, f.fault);
    const Allowed& allowed = step_->allowed;
    switch (f.kind) {
      case tool_frames::Kind::kCommand:
        if (!allowed.commands.count(f.command)) Add('c', hex, "a command in a step that asks for none");
        break;
      case tool_frames::Kind::kShowReading:
        if (!allowed.showReading) Add('c', hex, "shows a reading in a step that selects none");
        break;
      case tool_frames::Kind::kEndOfWrites:
        if (!allowed.endOfWrites) Add('c', hex, "ends a group of writes in a step that commits nothing");
        break;
      default:
        break;
    }
    if (bytes.size() >= 4 && bytes[0] == kParameterWrite && bytes[1] != param::kStreamEnd) Write(bytes, hex);
  }

  void Write(const Bytes& bytes, const std::string& hex) {
    const uint8_t code = bytes[1];
    const std::string name = tool_frames::ParameterName(code);
    if (!step_->allowed.codes.count(code)) Add('c', hex, "writes " + name + " in a step that does not commit it");
    const bool digitWrite = bytes.size() == 4;
    const bool valueWrite = bytes.size() == 3 + kValueFieldSize;
    if (!digitWrite && !valueWrite) return;  // (a) has said what it is

    const std::vector<Held>& held = asRead_[code];
    Field field{};
    double written = 0;
    bool exact = false;
    if (digitWrite) {
      written = bytes[2] - '0';
      for (const Held& h : held) exact = exact || h.digit == bytes[2] - '0';
    } else {
      std::copy(bytes.begin() + 2, bytes.begin() + 2 + kValueFieldSize, field.begin());
      const std::optional<double> value = tool_frames::FieldValue(field);
      if (!value) return;  // not a number: (a)
      written = *value;
      for (const Held& h : held) exact = exact || h.field == field;
    }

    // (d) an out-of-range digit of the instrument's, sent back unchosen.
    const tool_frames::DigitRange* range = tool_frames::FindDigitRange(code);
    const bool edited = step_->edited.count(code) > 0;
    if (digitWrite && range && !edited) {
      for (const Held& h : held)
        if (h.digit == static_cast<int>(written) && !tool_frames::InRange(*range, h.digit))
          return Add('d', hex, name + " " + std::to_string(h.digit) + " is the instrument's out-of-range digit, written back though the operator chose none");
    }

    // (b) as read, or as the operator had it.
    const bool magnitude = step_->magnitudeOnly.count(code) > 0;
    // Digital scaling above 1.0 becomes 1.0.
    const bool atMostOne = code == param::kDigitalScaling;
    auto matches = [&](const std::vector<double>& numbers, bool rounded) {
      for (double n : numbers)
        if (SameNumber(written, atMostOne ? std::min(std::fabs(n), 1.0) : n, magnitude, rounded)) return true;
      return false;
    };
    auto numbersOf = [&](const std::map<uint8_t, std::vector<double>>& from) {
      const auto at = from.find(code);
      return at == from.end() ? std::vector<double>{} : at->second;
    };
    const std::vector<double> shownNumbers = numbersOf(step_->shown);
    const std::vector<double> typedNumbers = numbersOf(step_->typed);
    std::vector<double> shown = shownNumbers;
    shown.insert(shown.end(), typedNumbers.begin(), typedNumbers.end());
    const std::vector<double>& entered = entered_[code];
    bool ok;
    // Written back as read while the field shows that value rounded.
    auto showsAsRead = [&] {
      const auto places = step_->shownPlaces.find(code);
      if (!exact || places == step_->shownPlaces.end()) return false;
      for (double n : shown)
        if (std::fabs(written - n) <= 0.5 * std::pow(10.0, -places->second) * (1 + 1e-9)) return true;
      return false;
    };
    if (edited && !step_->reverts) {
      ok = matches(shownNumbers, false) || matches(typedNumbers, true) || showsAsRead() ||
           (step_->messageShown && (exact || matches(entered, true)));
    } else {
      ok = exact || matches(entered, true);
    }
    // From now on the instrument may hold what was written, as well.
    Held now;
    if (digitWrite) now.digit = bytes[2] - '0';
    else now.field = field;
    if (ok) return asRead_[code].push_back(now);
    std::ostringstream why;
    why << "writes " << name << " " << written;
    if (valueWrite) why << " (field " << tool_frames::FieldText(field) << ")";
    why << "; at the last read the instrument held ";
    if (held.empty()) why << "nothing read";
    for (std::size_t i = 0; i < held.size(); ++i)
      why << (i ? " or " : "") << (held[i].field ? tool_frames::FieldText(*held[i].field) : std::to_string(held[i].digit));
    if (edited && !step_->reverts) {
      why << "; the operator's field showed " << Join(shown);
    } else {
      why << "; the operator did not edit it" << (entered.empty() ? "" : " (entered before: " + Join(entered) + ")");
    }
    asRead_[code].push_back(now);
    Add('b', hex, why.str());
  }

  // The instrument's side of a settings stream: records and value replies.
  void Sent(const Bytes& bytes) {
    if (!stream_) return;
    if (valueDue_ && bytes.size() == 1 + kValueFieldSize && bytes[0] == valueDue_) {
      Field f;
      std::copy(bytes.begin() + 1, bytes.end(), f.begin());
      records_[valueDue_].field = f;
      valueDue_ = 0;
      return;
    }
    if (bytes.size() != 3 || bytes[0] != kParameterWrite) return;
    const uint8_t code = bytes[1];
    if (code == param::kStreamEnd || code == param::kStreamEndOld) return EndStream(true);
    if (tool_frames::FindValueParameter(code)) {
      valueDue_ = code;
    } else {
      records_[code].digit = bytes[2] - '0';
    }
  }

  // A whole stream replaces what was read; a cut one only adds to it, since
  // the tool may have taken some of its records.
  void EndStream(bool complete) {
    stream_ = false;
    if (complete) {
      completeRead_ = true;
      entered_.clear();
    }
    for (const auto& [code, h] : records_) {
      if (h.digit < 0 && !h.field) continue;
      if (complete) asRead_[code].clear();
      asRead_[code].push_back(h);
    }
    records_.clear();
  }

  void Add(char invariant, const std::string& hex, const std::string& why) {
    violations_.push_back({invariant, hex, why});
  }

  const Step* step_ = nullptr;
  std::vector<Violation> violations_;
  std::map<uint8_t, std::vector<Held>> asRead_;
  // Numbers the operator committed for each parameter since the last read.
  std::map<uint8_t, std::vector<double>> entered_;
  bool stream_ = false;
  std::map<uint8_t, Held> records_;
  uint8_t valueDue_ = 0;
  bool readStarted_ = false;
  bool completeRead_ = false;
};

}  // namespace write_invariants
