#pragma once
// Who records a batch: the instrument, and the user, host and program that
// watch it.

#include <string>

#include "records/batch_detector.h"

// The context of the instrument `serial` named `name` watched by `program`
// ("kessor-usb", "kessor-cli watch"): the process's login name and the
// computer's host name, each empty when the system does not tell.
// Safe to call from any thread.
BatchContext MakeBatchContext(const std::string& serial, const std::string& name, const std::string& program);
