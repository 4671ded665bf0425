// The number rules of the network settings dialog's two speed fields,
// without the window: the spin arrows wrap around at both ends, and a typed
// digit that passes the field's maximum is dropped at once.
#pragma once

#include <cstdint>
#include <string>

namespace VodoZorezire {

constexpr int32_t kMaxUploadSpeedKB = 4096;
constexpr int32_t kMaxDownloadSpeedKB = 131072;

// The clamped position plus the arrow's delta, wrapped into 1..maximum.
int32_t SpinValue(int32_t position, int32_t delta, int32_t maximum);

// What typing into a speed field gives: the stored value and, when the text
// must change, the text to put in the field (caret at its end).
struct TypedSpeed {
  uint32_t value = 1;
  bool replaceText = false;
  std::string text;
};
// Applies the typing rule until the text stands: a value above maximum loses
// its last digit; an empty or non-numeric field stores 1 and keeps its text.
TypedSpeed TypeSpeed(const std::string& text, int32_t maximum);

// What a field shows and holds when the dialog opens on a stored value (the
// settings file accepts any number): the typing rule's value for the stored
// number's text, shown as that value, so that OK applies what was on screen.
struct OpeningSpeed {
  uint32_t value = 1;
  std::string text;
};
OpeningSpeed OpenSpeed(uint32_t stored, int32_t maximum);

}  // namespace VodoZorezire
