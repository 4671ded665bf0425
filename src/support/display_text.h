// How much room a UTF-8 text takes where every character has a fixed cell
// width (terminals, and the window's status font): East Asian wide
// characters take two columns, the rest one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace VodoZorezire {

// Decodes one UTF-8 sequence at text[i]; returns its length (1 for a stray
// byte, which then counts as one column).
size_t NextCodePoint(const std::string& text, size_t i, uint32_t* cp);
// The columns one code point takes: 2 for East Asian wide ones.
int CodePointWidth(uint32_t cp);

int DisplayWidth(const std::string& utf8);

// A path that fits into columns, shortened in its middle so that where it
// starts and what it ends in stay readable: as much of the folders as fits
// before "…/world.pak", else the file name cut in its middle ("wor…d.pak").
std::string ShortenPathMiddle(const std::string& utf8, int columns);

// The room a text takes, in the caller's unit (a font's pixels).
using TextWidth = std::function<int(const std::string& utf8)>;
// The same with room in width's unit, each character measured on its own.
std::string ShortenPathMiddle(const std::string& utf8, int room, const TextWidth& width);

}  // namespace VodoZorezire
