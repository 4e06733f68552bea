#pragma once
// The median of a benchmark's samples: a run the machine delayed now and
// then does not count.

#include <algorithm>
#include <vector>

inline double MedianOf(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}
