// Arithmetic of the skinned controls that needs no window: where the image
// progress bar puts its fill, and how the sizing message box finds the width
// of its text. Kept apart from the Win32 classes so it is tested natively.
#pragma once

#include <functional>

namespace ui {

struct PixelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

struct PixelSize {
  int width = 0;
  int height = 0;
};

// The fill of the image progress bar: it starts 3 pixels in and 4 down, is 8
// pixels shorter than the client area, and grows over the client width less
// 6 pixels in proportion to the position. The proportion is computed in
// single precision and truncated, as the bar has always drawn it; a position
// outside the range clamps, an empty range draws no fill.
PixelRect ProgressFillRect(int clientWidth, int clientHeight, int position, int low, int high);

// The fill of a bar that moves without a position: a quarter of the track
// that slides from the left end to the right and back, one step a phase;
// the phase counts on for ever.
PixelRect MovingFillRect(int clientWidth, int clientHeight, unsigned phase);

// The narrowest width at which the text keeps the height it has at half the
// screen width: a bisection between 0 and fullWidth. measure(width) lays the
// text out at that width and answers the size it asks for. The answer is the
// narrowest measurement that kept that height: the last probe of the search
// can be one that wrapped, which would leave the box a line too tall.
PixelSize BisectTextWidth(int fullWidth, const std::function<PixelSize(int width)>& measure);

// Dialog units to pixels with the scale of a 1000 x 1000 dialog-unit
// rectangle (integer arithmetic, as the message box lays itself out).
inline int DialogUnitsToPixels(int units, int scalePer1000) { return units * scalePer1000 / 1000; }

}  // namespace ui
