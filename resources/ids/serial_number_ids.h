#pragma once
// Control ids of the serial-number dialog (template kSerialNumberDialog).

#include "platform/dialog_template.h"

inline constexpr int kSerialOkButton = kOkButton;
inline constexpr int kSerialEdit = 1048;
