#pragma once
// A serial port over QSerialPort with the semantics the instrument link was
// designed for: exclusive open, blocking reads bounded by time-outs, purge,
// error state with input-queue count, a priority byte.

#include <QSerialPort>
#include <QString>
#include <termios.h>

#include <array>
#include <cstdint>

#include "platform/serial_io.h"

// Why a port could not be opened.
enum class OpenError { None, NotFound, PermissionDenied, InUse, Other };

// Readies a thread that Qt did not start for serial ports: QSerialPort
// watches its descriptor with a notifier, which needs the thread's event
// dispatcher. Reads still block on the port; nothing runs an event loop.
void PrepareThreadForSerialPorts();

class SerialPort : public SerialIo {
 public:
  SerialPort();
  ~SerialPort() override;
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  // Opens the port for reading and writing, not shared with any other
  // program. Leaves every line setting as the system reports it.
  bool Open(const QString& systemPath);
  // Why the last Open failed; None after a successful one.
  OpenError LastOpenError() const { return openError_; }
  // 8 data bits, no parity, one stop bit at the given rate, DTR raised where
  // the device supports it (a pseudo-terminal refuses DTR: not an error).
  // Returns false when the device refuses the settings.
  bool SetLine(qint32 baudRate);
  void Close();
  bool IsOpen() const { return port_.isOpen(); }

  void SetReadTimeouts(ReadTimeouts timeouts) override;
  void Purge() override;
  PortStatus ClearErrors() override;
  bool TransmitPriority(uint8_t byte) override;
  int Write(const uint8_t* data, int count) override;
  int Read(uint8_t* data, int count) override;
  int ReadExpecting(uint8_t* data, int count, int expected) override;
  bool WaitForInput(int timeoutMs) override;

 private:
  bool DeviceFailed() const;
  int KernelQueue() const;
  int TakeBuffered(uint8_t* data, int count);
  // Waits up to timeoutMs for input, then reads all there is into the
  // port's own buffer (empty when called). False when nothing came.
  bool Arrived(int timeoutMs);
  // Makes the descriptor poll readable only once `bytes` (1 to 255) are
  // queued: a record that trickles in byte by byte at the line's speed
  // then wakes its reader once, not once a byte.
  void WakeAt(int bytes);

  QSerialPort port_;
  int wakeAt_ = 0;  // VMIN as last set; 0: as the port was opened
  // The line settings as last read or set, so that a change of VMIN is one
  // system call; read again when the port is opened.
  termios line_{};
  bool lineKnown_ = false;
  // Bytes read from the descriptor and not taken yet.
  std::array<uint8_t, 256> pending_{};
  int pendingAt_ = 0;
  int pendingCount_ = 0;
  ReadTimeouts timeouts_ = ReadTimeouts::Bounded;
  OpenError openError_ = OpenError::None;
};
