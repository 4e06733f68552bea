#include "platform/message_pump.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QTimer>
#include <chrono>
#include <thread>

void PumpMessages(int maxWaitMs) {
  if (!QCoreApplication::instance()) {
    // Without an event loop nothing can arrive; wait out the time.
    if (maxWaitMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(maxWaitMs));
    return;
  }
  if (maxWaitMs <= 0) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    return;
  }
  QTimer wake;  // bounds the wait for the next message
  wake.setSingleShot(true);
  wake.start(maxWaitMs);
  QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

bool CanPumpMessages() { return QCoreApplication::instance() != nullptr; }

void WakeMessagePump() {
  QCoreApplication* app = QCoreApplication::instance();
  if (app) QMetaObject::invokeMethod(app, [] {}, Qt::QueuedConnection);
}
