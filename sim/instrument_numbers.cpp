/*
 * Hands out instrument numbers from a mutex-guarded counter that never falls: 1, then a requested
 * 5, then 6.
 */
#include "sim/instrument_numbers.h"

#include <algorithm>
#include <mutex>

namespace sim {
namespace {

std::mutex g_number_mutex;
int g_last_number = 0;

}  // namespace

int TakeInstrumentNumber(int wanted) {
  std::lock_guard lock(g_number_mutex);
  if (wanted <= 0) return ++g_last_number;
  g_last_number = std::max(g_last_number, wanted);
  return wanted;
}

}  // namespace sim
