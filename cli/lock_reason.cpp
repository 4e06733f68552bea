#include "cli/lock_reason.h"

#include "protocol/lock_state.h"

std::string LockReason(int lockState) {
  switch (lockState) {
    case kNoAnswer:
      return "the instrument did not answer the lock query: check its cable and try again";
    case kBatchInProgress:
      return "a batch is in progress: stop it first (kessor-cli batch stop)";
    case kSetModeActive:
      return "the instrument's display is in set mode: leave set mode on the instrument and try again";
    case kControlInputOff:
      return "the instrument's control input is not enabled: enable it on the instrument and try again";
    default:
      return "the instrument is locked (state " + std::to_string(lockState) +
             "): unlock it on the instrument and try again";
  }
}

Failure LockFailure(int lockState, const std::string& then) {
  return {lockState == kNoAnswer ? kExitNoInstrument : kExitRefused, LockReason(lockState) + then};
}
