#pragma once
// Steps an operator takes that more than one harness needs, made of clicks
// and key presses through the X server.

#include <QString>

#include "tests/e2e/layout.h"
#include "tests/e2e/x_display.h"

// Opens the instrument list as the operator does: the Connection tab, then,
// unless the page has opened the list itself, the list's arrow. While the
// program searches the ports, the tabs and pages wait and such clicks do
// nothing: the operator clicks again, until the list's popup shows or
// `timeoutMs` has passed.
bool OpenInstrumentList(XDisplay& x, Layout& layout, const QString& window, qint64 pid,
                        int timeoutMs = kWindowTimeoutMs);
