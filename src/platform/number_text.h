// Numbers read from text that came from outside the program (records in the
// work folder, settings, the system's proxy configuration): the whole text
// must be the number, and a value beyond what the type holds is no value,
// never one that wrapped or saturated.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace platform {

// Decimal digits only (no sign, no white space), at most `max`.
inline bool ParseDecimal(const std::string& text, uint64_t& value,
                         uint64_t max = std::numeric_limits<uint64_t>::max()) {
  if (text.empty()) return false;
  uint64_t parsed = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    if (parsed > (max - digit) / 10) return false;
    parsed = parsed * 10 + digit;
  }
  value = parsed;
  return true;
}

// The same for a signed type: decimal digits, at most `max`.
inline bool ParseDecimal(const std::string& text, int64_t& value, int64_t max = std::numeric_limits<int64_t>::max()) {
  uint64_t parsed = 0;
  if (max < 0 || !ParseDecimal(text, parsed, static_cast<uint64_t>(max))) return false;
  value = static_cast<int64_t>(parsed);
  return true;
}

// A TCP port: 1 to 65535.
inline bool ParsePort(const std::string& text, int& port) {
  uint64_t parsed = 0;
  if (!ParseDecimal(text, parsed, 65535) || parsed == 0) return false;
  port = static_cast<int>(parsed);
  return true;
}

// A finite number of at most `max` and not below 0, in the C locale's
// plain notation (digits, one '.', an optional exponent): "inf", "nan",
// hexadecimal forms and signs are no value.
inline bool ParseNonNegative(const std::string& text, double& value, double max) {
  if (text.empty() || text.size() > 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-')) return false;
  if (text[0] < '0' || text[0] > '9') return false;
  size_t used = 0;
  double parsed = 0;
  try {
    parsed = std::stod(text, &used);
  } catch (...) {
    return false;
  }
  if (used != text.size() || !std::isfinite(parsed) || parsed < 0 || parsed > max) return false;
  value = parsed;
  return true;
}

}  // namespace platform
