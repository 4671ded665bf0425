// CIniFile: the settings file's INI syntax read and written.
#include "settings/ini_file.h"

#include <sstream>

#include "platform/files.h"

namespace VodoZorezire {

namespace {

// Returns empty for all-whitespace text. Otherwise end is never below begin, because the first
// kept character is outside both sets, so end + 1 - begin is at least 1.
std::string Trim(const std::string& text) {
  const size_t begin = text.find_first_not_of(" \t\r\n");
  if (begin == std::string::npos) return std::string();
  const size_t end = text.find_last_not_of(" \t\r");
  return text.substr(begin, end + 1 - begin);
}

// Appends 16 KiB chunks to text. It succeeds only when the loop stops on a read of 0 (end of
// file); a negative read ends the loop and returns false.
bool ReadAll(const std::string& path, std::string& text) {
  platform::File file;
  if (!file.Open(path, platform::File::ReadExisting)) return false;
  char buffer[16384];
  long long got;
  while ((got = file.Read(buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
  return got == 0;
}

// Parses into a temporary, so value keeps its old content when the key is absent or unparsable. A
// bool extracted without boolalpha accepts 0 or 1 only, and trailing text is ignored ("12abc"
// gives 12).
template <typename T>
bool Extract(const std::optional<std::string>& text, T& value) {
  if (!text) return false;
  std::istringstream in(*text);
  T parsed{};
  if (!(in >> parsed)) return false;
  value = parsed;
  return true;
}

}  // namespace

// Records the error triple and returns false, so callers can write return Fail(...).
bool CIniFile::Fail(const char* message, const std::string& text, uint32_t line) {
  m_errorMessage = message;
  m_errorText = text;
  m_errorLine = line;
  return false;
}

// False when the line is none of the forms.
bool CIniFile::ParseLine(const std::string& line, std::string& section) {
  const std::string trimmed = Trim(line);
  // Only a leading '#' marks a comment; a '#' later in a value is kept as text.
  if (trimmed.empty() || trimmed[0] == '#') return true;
  if (trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']') {
    section = Trim(trimmed.substr(1, trimmed.size() - 2));
    // Creates the section even when no key follows, so an empty section is still written back by
    // Save.
    m_sections[section];
    return true;
  }
  // Splits at the first separator only, so "a = b = c" gives key "a" and value "b = c".
  const size_t separator = trimmed.find(m_separator);
  if (separator == std::string::npos) return false;
  // A repeated key overwrites the earlier one. Unlike SetValue, an empty value or an empty key
  // name is stored as read.
  m_sections[section][Trim(trimmed.substr(0, separator))] = Trim(trimmed.substr(separator + 1));
  return true;
}

bool CIniFile::Load(const std::string& path) {
  std::string text;
  if (!ReadAll(path, text)) return Fail("Cannot Open File.", path, 0);
  std::string section;
  // Load does not clear m_sections, so it merges into what is already there. The empty-named
  // section always exists afterwards, and Save writes it as "[]", which reads back as that same
  // section.
  m_sections[section];
  uint32_t number = 0;
  // A last line without a newline ends at text.size(). A trailing newline adds no empty line,
  // because start then equals text.size().
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    ++number;
    // As a text-mode read gives the line: without the CR of its CR LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!ParseLine(line, section)) return Fail("Parse Error.", line, number);
  }
  return true;
}

bool CIniFile::Save(const std::string& path) {
  std::string text;
  const std::string separator = std::string(" ") + m_separator + " ";
  for (const auto& section : m_sections) {
    text += "[" + section.first + "]\r\n";
    for (const auto& entry : section.second) text += entry.first + separator + entry.second + "\r\n";
    text += "\r\n";
  }
  platform::File file;
  if (!file.Open(path, platform::File::WriteTruncate)) return Fail("Cannot Open File.", path, 0);
  // A write failure returns false without calling Fail, so the error fields keep whatever they
  // held before.
  return file.Write(text.data(), text.size());
}

std::optional<std::string> CIniFile::GetValue(const std::string& key, const std::string& section) const {
  const auto found = m_sections.find(section);
  if (found == m_sections.end()) return std::nullopt;
  const auto entry = found->second.find(key);
  if (entry == found->second.end()) return std::nullopt;
  return entry->second;
}

bool CIniFile::GetValue(bool& value, const std::string& key, const std::string& section) const {
  return Extract(GetValue(key, section), value);
}

bool CIniFile::GetValue(uint32_t& value, const std::string& key, const std::string& section) const {
  return Extract(GetValue(key, section), value);
}

bool CIniFile::SetValue(const std::string& value, const std::string& key, const std::string& section) {
  const std::string trimmed = Trim(value);
  // Trimming here matches what Load would trim, so a stored value reads back unchanged.
  if (trimmed.empty() || trimmed.find('\n') != std::string::npos || trimmed.find('\0') != std::string::npos)
    return false;
  m_sections[section][key] = trimmed;
  return true;
}

bool CIniFile::SetValue(const char* value, const std::string& key, const std::string& section) {
  // A null pointer stores nothing and returns false.
  return value && SetValue(std::string(value), key, section);
}

bool CIniFile::SetValue(bool value, const std::string& key, const std::string& section) {
  // Written as "1" or "0", the only forms the bool GetValue accepts.
  return SetValue(std::string(value ? "1" : "0"), key, section);
}

bool CIniFile::SetValue(uint32_t value, const std::string& key, const std::string& section) {
  return SetValue(std::to_string(value), key, section);
}

}  // namespace VodoZorezire
