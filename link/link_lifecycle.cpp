#include "link/link_lifecycle.h"

#include "link/exchanges.h"
#include "link/instrument_link.h"
#include "link/serial_connection.h"
#include "protocol/codes.h"

void ShutDownLink() {
  InstrumentLink* link = TheLink;
  if (!link) return;
  if (link->NetworkMode == 0 && LinkOpen) {
    const uint8_t closing[] = {kClosing, kCr, 0};
    SendText(closing, true);  // the instrument's answer changes nothing
    ClosePort();
  }
  if (link->NetworkEnabled == 1) {
    link->ThreadRun = 0;  // the worker notices within one pass of its loop
    if (link->NetworkThread.joinable()) link->NetworkThread.join();
  }
  ClosePort();
  TheLink = nullptr;
  delete link;
}
