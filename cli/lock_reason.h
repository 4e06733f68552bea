#pragma once
// Why a locked instrument refuses a command, and what to do about it.

#include <string>

#include "cli/exit_status.h"

std::string LockReason(int lockState);

// The failure for a lock state that does not allow the command: a refusal
// (exit 1), or no instrument (exit 3) when the lock query went unanswered.
// `then` ends the line ("; nothing was written"), or is empty.
Failure LockFailure(int lockState, const std::string& then = {});
