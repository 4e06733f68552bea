#include "platform/qt_responder.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace {

QMessageBox::Icon BoxIcon(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Warning:
      return QMessageBox::Warning;
    case MessageIcon::Error:
      return QMessageBox::Critical;
    case MessageIcon::None:
      break;
  }
  return QMessageBox::NoIcon;
}

}  // namespace

void QtResponder::ShowMessage(const std::u16string& text, MessageIcon icon) {
  QMessageBox box(BoxIcon(icon), caption_.isEmpty() ? QApplication::applicationName() : caption_, QString::fromStdU16String(text),
                  QMessageBox::Ok, QApplication::activeWindow());
  box.exec();
}

bool QtResponder::AskYesNo(const std::u16string& text, const std::u16string& caption) {
  QMessageBox box(QMessageBox::Question, QString::fromStdU16String(caption), QString::fromStdU16String(text),
                  QMessageBox::Yes | QMessageBox::No, QApplication::activeWindow());
  return box.exec() == QMessageBox::Yes;
}

std::u16string QtResponder::ChooseSaveFile(const std::u16string& caption, const std::u16string& filter,
                                          const std::u16string& folder) {
  return QFileDialog::getSaveFileName(QApplication::activeWindow(), QString::fromStdU16String(caption),
                                      QString::fromStdU16String(folder),
                                      QString::fromStdU16String(filter), nullptr, QFileDialog::DontConfirmOverwrite)
      .toStdU16String();
}

void QtResponder::BeginWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }

void QtResponder::EndWaitCursor() { QApplication::restoreOverrideCursor(); }
