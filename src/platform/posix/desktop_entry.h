// Internal to the POSIX platform layer: desktop entries (".desktop" files),
// which stand for shortcuts and for autostart entries. Values follow the
// desktop entry format: string escapes (\s \n \t \r \\), and in Exec a
// quoted program path with its own escapes, '%' written as "%%".
#pragma once

#include <string>
#include <vector>

namespace platform {

struct DesktopEntry {
  std::string name;
  std::string program;           // Exec: the program ...
  std::string argument;          // ... and one plain argument, or none
  std::string workingDirectory;  // Path; empty: none
  std::string icon;              // Icon; empty: none
};

std::string FormatDesktopEntry(const DesktopEntry& entry);
// False when the text has no Exec line in its "[Desktop Entry]" group.
bool ParseDesktopEntry(const std::string& text, DesktopEntry* entry);

// Writes the file (replacing one there) and lets it be run, as desktops
// want of a launcher; false when the folder is missing or the write fails.
bool WriteDesktopEntry(const std::string& path, const DesktopEntry& entry);
bool ReadDesktopEntry(const std::string& path, DesktopEntry* entry);

}  // namespace platform
