#pragma once
// A relay unit proves it is one by giving the serial number of the
// instrument behind it: the question is the instrument's serial-number
// query (with the NUL a relay unit gets), the answer begins with the
// serial-number code. What a connection sends back is gathered here until
// it is a whole answer.

#include <cstdint>
#include <string>

#include "link/instrument_link.h"
#include "protocol/codes.h"

inline constexpr uint8_t kUnitSerialQuery[] = {kReadSerial, kCr, 0};

class SerialAnswer {
 public:
  enum class State {
    Waiting,  // no byte yet, or a serial-number answer still coming
    Serial,   // a whole answer with a serial number: Text()
    Wrong,    // not a serial-number answer (or one without a number)
  };

  // Adds received bytes (beyond the reply buffer's 30 they are dropped).
  State Add(const uint8_t* data, int count);
  // Takes what came as the whole answer: a short reply ends without its
  // zero byte when the unit sends nothing more.
  State Finish();
  // Whether a byte came since the last Clear().
  bool Started() const { return count_ > 0; }
  std::u16string Text() const;
  void Clear() { count_ = 0; }

 private:
  State Judge(bool finished) const;

  uint8_t bytes_[kReplySize] = {};
  int count_ = 0;
};
