// CIniFile: the reader and writer of the settings file's INI syntax.
//
// One entry per line; whitespace around lines, names and values is trimmed
// (leading space, tab, CR and LF; trailing space, tab and CR); empty lines
// and lines starting with '#' are skipped; "[name]" opens (or continues) a
// section; "key = value" splits at the first separator; lines before the
// first section belong to the section with the empty name. Any other line
// stops reading, keeping what came before it. Saving writes sections and
// keys in bytewise order of their names, "key = value", a blank line after
// each section, CR LF line ends on every platform.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace VodoZorezire {

class CIniFile {
 public:
  using Section = std::map<std::string, std::string>;

  explicit CIniFile(char separator = '=') : m_separator(separator) {}

  // False on an open failure ("Cannot Open File.", the path, line 0) or a
  // parse error ("Parse Error.", the raw line, its 1-based number).
  bool Load(const std::string& path);
  bool Save(const std::string& path);

  std::optional<std::string> GetValue(const std::string& key, const std::string& section) const;
  // Decimal by stream extraction; false when absent or not a number (a
  // bool takes 0 or 1 only).
  bool GetValue(bool& value, const std::string& key, const std::string& section) const;
  bool GetValue(uint32_t& value, const std::string& key, const std::string& section) const;

  // Stores the trimmed text unless it is empty or holds a line feed or a
  // NUL, which the file could not give back; returns whether it stored.
  bool SetValue(const std::string& value, const std::string& key, const std::string& section);
  bool SetValue(const char* value, const std::string& key, const std::string& section);
  bool SetValue(bool value, const std::string& key, const std::string& section);
  bool SetValue(uint32_t value, const std::string& key, const std::string& section);

  const std::map<std::string, Section>& Sections() const { return m_sections; }
  uint32_t ErrorLine() const { return m_errorLine; }
  const std::string& ErrorText() const { return m_errorText; }
  const std::string& ErrorMessage() const { return m_errorMessage; }

 private:
  bool Fail(const char* message, const std::string& text, uint32_t line);
  bool ParseLine(const std::string& line, std::string& section);

  std::map<std::string, Section> m_sections;
  char m_separator;
  uint32_t m_errorLine = 0;
  std::string m_errorText;
  std::string m_errorMessage;
};

}  // namespace VodoZorezire
