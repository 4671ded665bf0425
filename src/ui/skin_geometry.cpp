// Window arithmetic of the skinned controls that needs no window.
#include "ui/skin_geometry.h"

namespace ui {

PixelRect ProgressFillRect(int clientWidth, int clientHeight, int position, int low, int high) {
  PixelRect fill;
  fill.x = 3;
  fill.y = 4;
  fill.height = clientHeight - 8;
  // With an empty range or too small a client, the fill keeps its origin and a width of zero, and
  // its height is clamped at zero.
  if (high <= low || clientWidth <= 6 || fill.height <= 0) {
    fill.height = fill.height > 0 ? fill.height : 0;
    return fill;
  }
  if (position < low) position = low;
  if (position > high) position = high;
  // Example: a client 106 wide at position 30 of 0..100 gives share 0.3, so the width is 0.3 × 100
  // = 30.
  const float share = static_cast<float>(position - low) / static_cast<float>(high - low);
  fill.width = static_cast<int>(share * static_cast<float>(clientWidth - 6));
  return fill;
}

PixelRect MovingFillRect(int clientWidth, int clientHeight, unsigned phase) {
  // Position 1 of the range 0..4 makes the fill a quarter of the track wide.
  PixelRect fill = ProgressFillRect(clientWidth, clientHeight, 1, 0, 4);
  const int track = clientWidth - 6 - fill.width;
  if (track <= 0) return fill;
  constexpr int kStep = 4;
  // Example: a client 106 wide gives a fill of 25, a track of 75 and 19 steps. Phases 0..19 move
  // right and 20..37 move back, with the offset capped at 75.
  const int steps = (track + kStep - 1) / kStep;
  const int at = static_cast<int>(phase % static_cast<unsigned>(2 * steps));
  const int offset = (at <= steps ? at : 2 * steps - at) * kStep;
  fill.x += offset < track ? offset : track;
  return fill;
}

PixelSize BisectTextWidth(int fullWidth, const std::function<PixelSize(int width)>& measure) {
  int low = 0;
  int high = fullWidth;
  bool haveTarget = false;
  PixelSize narrowest;  // the narrowest measurement that kept the target height
  // A probe that keeps the height moves the upper bound down. A taller probe means the text
  // wrapped, so the lower bound moves up. The first probe, at half of fullWidth, sets the height
  // to keep.
  while (low < high) {
    const int middle = (low + high) / 2;
    const PixelSize size = measure(middle);
    if (!haveTarget) {
      narrowest = size;
      haveTarget = true;
    }
    if (size.height > narrowest.height) {
      low = middle + 1;
    } else {
      narrowest = size;
      high = middle - 1;
    }
  }
  return narrowest;
}

}  // namespace ui
