#include "platform/qt_responder.h"

#include <QApplication>
#include <QMessageBox>

void QtResponder::ShowMessage(const std::u16string& text) {
  QMessageBox box(QMessageBox::NoIcon, caption_.isEmpty() ? QApplication::applicationName() : caption_, QString::fromStdU16String(text),
                  QMessageBox::Ok, QApplication::activeWindow());
  box.exec();
}

bool QtResponder::AskYesNo(const std::u16string& text, const std::u16string& caption) {
  QMessageBox box(QMessageBox::Question, QString::fromStdU16String(caption), QString::fromStdU16String(text),
                  QMessageBox::Yes | QMessageBox::No, QApplication::activeWindow());
  return box.exec() == QMessageBox::Yes;
}

void QtResponder::BeginWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }

void QtResponder::EndWaitCursor() { QApplication::restoreOverrideCursor(); }
