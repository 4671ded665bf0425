// Display widths of UTF-8 text, and texts cut to fit.
#include "support/display_text.h"

#include <cstdint>
#include <vector>

namespace VodoZorezire {

size_t NextCodePoint(const std::string& text, size_t i, uint32_t* cp) {
  const unsigned char c = static_cast<unsigned char>(text[i]);
  size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
  if (i + length > text.size()) length = 1;
  uint32_t value = length == 1 ? c : c & (0xFF >> (length + 1));
  for (size_t k = 1; k < length; ++k) value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  *cp = value;
  return length;
}

int CodePointWidth(uint32_t cp) {
  if (cp < 0x20) return 0;
  const bool wide = (cp >= 0x1100 && cp <= 0x115F) || (cp >= 0x2E80 && cp <= 0xA4CF) ||
                    (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xF900 && cp <= 0xFAFF) ||
                    (cp >= 0xFE30 && cp <= 0xFE4F) || (cp >= 0xFF00 && cp <= 0xFF60) ||
                    (cp >= 0xFFE0 && cp <= 0xFFE6) || (cp >= 0x20000 && cp <= 0x3FFFD);
  return wide ? 2 : 1;
}

namespace {

const char kEllipsis[] = "\xE2\x80\xA6";  // U+2026

// The characters of the text: where each starts and its width.
struct Cell {
  size_t start;
  int width;
};

std::vector<Cell> Cells(const std::string& utf8, const TextWidth& width) {
  std::vector<Cell> cells;
  uint32_t cp;
  for (size_t i = 0; i < utf8.size();) {
    const size_t length = NextCodePoint(utf8, i, &cp);
    cells.push_back({i, width ? width(utf8.substr(i, length)) : CodePointWidth(cp)});
    i += length;
  }
  return cells;
}

// The longest head and tail of the name that fit the room with an ellipsis
// between them; the tail gets the larger half (the extension lives there).
std::string CutMiddle(const std::string& utf8, int columns, const TextWidth& width) {
  const int room = columns - width(kEllipsis);
  if (room <= 0) return columns > 0 ? std::string(kEllipsis) : std::string();
  const std::vector<Cell> cells = Cells(utf8, width);
  int tailRoom = room - room / 2;
  size_t tail = utf8.size();
  for (size_t k = cells.size(); k-- > 0 && cells[k].width <= tailRoom;) {
    tailRoom -= cells[k].width;
    tail = cells[k].start;
  }
  int headRoom = room / 2 + tailRoom;
  size_t head = 0;
  for (size_t k = 0; k < cells.size() && cells[k].start < tail && cells[k].width <= headRoom; ++k) {
    headRoom -= cells[k].width;
    head = k + 1 < cells.size() ? cells[k + 1].start : utf8.size();
  }
  return utf8.substr(0, head) + kEllipsis + utf8.substr(tail);
}

}  // namespace

int DisplayWidth(const std::string& utf8) {
  int width = 0;
  for (const Cell& cell : Cells(utf8, nullptr)) width += cell.width;
  return width;
}

std::string ShortenPathMiddle(const std::string& utf8, int columns) {
  return ShortenPathMiddle(utf8, columns, DisplayWidth);
}

std::string ShortenPathMiddle(const std::string& utf8, int room, const TextWidth& width) {
  if (width(utf8) <= room) return utf8;
  const size_t lastSeparator = utf8.find_last_of("/\\");
  if (lastSeparator == std::string::npos) return CutMiddle(utf8, room, width);
  const std::string last = utf8.substr(lastSeparator + 1);
  const char separator = utf8[lastSeparator];
  uint32_t cp;
  const std::string tail = std::string(kEllipsis) + separator + last;
  int headRoom = room - width(tail);
  if (headRoom < 0) return CutMiddle(last, room, width);
  // As much of the folders as the room takes, never half a character: the
  // line is as full as it can be.
  size_t head = 0;
  for (const Cell& cell : Cells(utf8.substr(0, lastSeparator), width)) {
    if (cell.width > headRoom) break;
    headRoom -= cell.width;
    head = cell.start + NextCodePoint(utf8, cell.start, &cp);
  }
  return utf8.substr(0, head) + tail;
}

}  // namespace VodoZorezire
