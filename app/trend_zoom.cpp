#include "app/trend_zoom.h"

#include <algorithm>
#include <cmath>

namespace {

// What one notch keeps of the width shown.
constexpr double kNotchFactor = 0.8;

}  // namespace

ShownTimes TrendZoom::Shown(TrendMs oldest, TrendMs now) const {
  const TrendMs width = std::max(kNarrowestShownMs, std::min(widest_, now - oldest));
  return {now - width, now};
}

// Zooming starts from what is shown, which a short trend makes narrower
// than the widest allowed: the first notch in already narrows the axis,
// and zooming out never narrows what a growing trend may fill.
void TrendZoom::Wheel(double notches, const ShownTimes& shown) {
  const double width = static_cast<double>(shown.Width()) * std::pow(kNotchFactor, notches);
  if (notches > 0) {
    widest_ = std::max(kNarrowestShownMs, static_cast<TrendMs>(std::llround(width)));
  } else if (notches < 0) {
    widest_ = std::min(span_, std::max(widest_, static_cast<TrendMs>(std::llround(width))));
  }
}
