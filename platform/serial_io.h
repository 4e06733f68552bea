#pragma once
// The operations the instrument link performs on a serial port. The real
// port implements them over QSerialPort; fuzz targets feed bytes in memory.

#include <cstdint>

// How reads are bounded.
enum class ReadTimeouts {
  // Return after 10 ms without a byte, and at most 10 ms + 10 ms per
  // requested byte in all (normal use of a connected instrument).
  Bounded,
  // Return at once with whatever is buffered (the port search).
  Immediate,
};

struct PortStatus {
  bool errors = false;  // any error bit set (line error, device gone)
  int inputQueue = 0;   // bytes received and not yet read
};

class SerialIo {
 public:
  virtual ~SerialIo() = default;

  virtual void SetReadTimeouts(ReadTimeouts timeouts) = 0;
  // Discard pending output and input, aborting writes and reads; the error
  // state is cleared with them.
  virtual void Purge() = 0;
  // Fetch and clear the error state.
  virtual PortStatus ClearErrors() = 0;
  // Send one byte ahead of any queued output.
  virtual bool TransmitPriority(uint8_t byte) = 0;
  // Bytes written within the write time-out (10 ms + 10 ms per byte).
  virtual int Write(const uint8_t* data, int count) = 0;
  // Bytes read within the read time-outs.
  virtual int Read(uint8_t* data, int count) = 0;
  // As Read, but first waits, within the same time-outs, until `expected`
  // bytes in all have come; those past `count` are kept for the next reads.
  // A port that cannot wait so reads as Read does.
  virtual int ReadExpecting(uint8_t* data, int count, int expected) {
    (void)expected;
    return Read(data, count);
  }
  // Block until input arrives or an error is raised, at most timeoutMs.
  // Returns false on time-out.
  virtual bool WaitForInput(int timeoutMs) = 0;
};
