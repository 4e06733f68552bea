#pragma once
// Why a locked instrument refuses a command, and what to do about it.

#include <string>

std::string LockReason(int lockState);
