#pragma once
// A help popup: a small borderless window of explanatory text beside the
// "?" button that opened it, kept whole on the screen of the window that
// owns it; it closes on the first click inside it.

#include "platform/dialog.h"

class QWidget;

class CInfo : public Dialog {
 public:
  // `button` is the "?" button; by default the widget with the focus, which
  // a "?" button takes when clicked or pressed.
  explicit CInfo(int popupId, const QWidget* button = nullptr);

 protected:
  void OnInitDialog() override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  const QWidget* button_;
};
