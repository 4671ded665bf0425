// The number rules of the network settings dialog's two speed fields.
#include "app/network_setting_rules.h"

#include <cstdlib>

namespace VodoZorezire {

int32_t SpinValue(int32_t position, int32_t delta, int32_t maximum) {
  if (position < 1) position = 1;
  if (position > maximum) position = maximum;
  int32_t value = position + delta;
  if (delta > 0 && value > maximum) value = 1;
  if (delta < 0 && value < 1) value = maximum;
  return value;
}

namespace {

// The field read as an unsigned number (0 when it is none), compared as a
// signed 32-bit value.
int32_t ReadField(const std::string& text) {
  return static_cast<int32_t>(static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10)));
}

}  // namespace

TypedSpeed TypeSpeed(const std::string& text, int32_t maximum) {
  TypedSpeed result;
  int32_t value = ReadField(text);
  // Setting the field's text raises the change again; each round drops one
  // more digit until the value fits.
  while (value > maximum) {
    value /= 10;
    result.replaceText = true;
    result.text = std::to_string(value);
  }
  result.value = value < 1 ? 1 : static_cast<uint32_t>(value);
  return result;
}

OpeningSpeed OpenSpeed(uint32_t stored, int32_t maximum) {
  OpeningSpeed opening;
  opening.value = TypeSpeed(std::to_string(stored), maximum).value;
  opening.text = std::to_string(opening.value);
  return opening;
}

}  // namespace VodoZorezire
