#pragma once
// A help popup: a small borderless window of explanatory text, centred on
// the mouse cursor, that closes on the first click inside it.

#include "platform/dialog.h"

class CInfo : public Dialog {
 public:
  explicit CInfo(int popupId);

 protected:
  void OnInitDialog() override;
  bool eventFilter(QObject* watched, QEvent* event) override;
};
