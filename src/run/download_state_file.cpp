// The completion record "download.ini": a profile file whose section "State"
// holds one "name=1,<size>,<MD5>" line per finished file, so the Win32
// profile functions read it as before (their integer read stops at the
// comma). Lookups come from memory; marks are appended.
#include <cctype>
#include <iterator>
#include <string>

#include "run/download_context.h"
#include "release/list_names.h"
#include "platform/files.h"
#include "platform/number_text.h"

namespace VodoZorezire {

namespace {

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

// Section names compare without regard to ASCII case.
std::string Folded(const std::string& s) {
  std::string out = s;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// The integer a profile reader takes from a value: leading digits, else 0.
// Digits beyond the 64-bit range make no number at all: such a line was not
// written by us, and a wrapped value must not read as a mark.
int64_t ProfileInt(const std::string& value) {
  size_t i = 0;
  bool negative = false;
  if (i < value.size() && (value[i] == '-' || value[i] == '+')) negative = value[i++] == '-';
  size_t end = i;
  while (end < value.size() && std::isdigit(static_cast<unsigned char>(value[end]))) ++end;
  int64_t n = 0;
  if (end == i || !platform::ParseDecimal(value.substr(i, end - i), n)) return 0;
  return negative ? -n : n;
}

bool IsHexDigit(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

int HexValue(char c) { return std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(c) - 'A' + 10; }

// Characters that a key cannot carry as they are: '=' would end it, white
// space and line breaks would be trimmed or split it, a leading '[' or ';'
// would read as a section header or a comment, and '%' starts an escape.
bool IsSpecial(unsigned char c) { return c == '%' || c == '=' || c == ';' || c == '[' || c <= 0x20 || c == 0x7F; }

bool NeedsEscape(const std::string& name) {
  if (name.empty()) return false;
  const unsigned char first = name.front(), last = name.back();
  if (first == '[' || first <= 0x20 || last <= 0x20) return true;
  for (unsigned char c : name)
    if (c == '%' || c == '=' || c == ';' || c < 0x20 || c == 0x7F) return true;
  return false;
}

// Ordinary names are written as they are; a name the profile syntax cannot
// hold gets each special character as '%' and two hex digits. No ordinary
// name contains '%', so a key with one is always an escaped name.
std::string KeyForName(const std::string& name) {
  if (!NeedsEscape(name)) return name;
  static const char kHex[] = "0123456789ABCDEF";
  std::string key;
  for (unsigned char c : name) {
    if (IsSpecial(c)) {
      key += '%';
      key += kHex[c >> 4];
      key += kHex[c & 0x0F];
    } else {
      key += static_cast<char>(c);
    }
  }
  return key;
}

std::string NameOfKey(const std::string& key) {
  if (key.find('%') == std::string::npos) return key;
  std::string name;
  for (size_t i = 0; i < key.size(); ++i) {
    if (key[i] == '%' && i + 2 < key.size() && IsHexDigit(key[i + 1]) && IsHexDigit(key[i + 2])) {
      name += static_cast<char>(HexValue(key[i + 1]) * 16 + HexValue(key[i + 2]));
      i += 2;
    } else {
      name += key[i];
    }
  }
  return name;
}

std::string ReadAll(const std::string& path) {
  std::string text;
  platform::File file;
  if (!file.Open(path, platform::File::ReadExisting)) return text;
  char buffer[65536];
  for (long long got; (got = file.Read(buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(got));
  return text;
}

std::string UpperHex(const char* hex) {
  std::string out = hex;
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

// "1,<size>,<MD5>": the integer a profile reader takes, then what the file
// was accepted with; a bare "1" for an entry without a digest.
std::string DescribedValue(const FileInfo& file) {
  if (file.md5[0] == '\0') return "1";
  return "1," + std::to_string(file.size) + "," + UpperHex(file.md5);
}

// A value as this program reads it: done when its integer is 1; described
// when a size and a 32-digit MD5 follow, each after a comma.
RecordMark ParseMark(const std::string& value) {
  RecordMark mark;
  mark.done = ProfileInt(value) == 1;
  const size_t first = value.find(',');
  const size_t second = first == std::string::npos ? first : value.find(',', first + 1);
  if (!mark.done || second == std::string::npos) return mark;
  const std::string size = Trim(value.substr(first + 1, second - first - 1));
  const std::string md5 = Trim(value.substr(second + 1));
  uint64_t bytes = 0;
  if (!platform::ParseDecimal(size, bytes) || md5.size() != 32) return mark;
  for (char c : md5)
    if (!IsHexDigit(c)) return mark;
  mark.size = bytes;
  mark.md5 = UpperHex(md5.c_str());
  mark.described = true;
  return mark;
}

// The mark already says what the entry names: done, with its size and MD5.
bool MarksAsListed(const RecordMark& mark, const FileInfo& file) {
  return mark.done && mark.described && mark.size == file.size && mark.md5 == UpperHex(file.md5);
}

bool WriteAll(const std::string& path, const std::string& text, platform::File::Mode mode) {
  platform::File file;
  return file.Open(path, mode) && file.Write(text.data(), text.size());
}

}  // namespace

void CDownloadStateFile::SetPath(const std::string& iniPath) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (m_iniPath == iniPath && m_loaded) return;
  m_iniPath = iniPath;
  m_section = "State";
  m_loaded = false;
  m_other.clear();
  m_lines.clear();
  m_byKey.clear();
}

std::string CDownloadStateFile::iniPath() const {
  std::lock_guard<std::mutex> hold(m_lock);
  return m_iniPath;
}

// Reads the record once. Values are taken the way the profile reader takes
// them (the first occurrence of a key in the first matching section wins). If
// "State" is not the last section, the file is written out once with it last,
// so that appended marks land inside it.
void CDownloadStateFile::LoadLocked() {
  m_loaded = true;
  m_other.clear();
  m_lines.clear();
  m_byKey.clear();
  const std::string text = ReadAll(m_iniPath);
  if (text.empty()) return;
  const std::string wanted = Folded(m_section);
  std::string current;  // folded name of the section being read
  bool inOurs = false, oursSeen = false, oursLast = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
    pos = end == std::string::npos ? text.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string trimmed = Trim(line);
    if (!trimmed.empty() && trimmed[0] == '[') {
      size_t close = trimmed.find(']');
      current = Folded(Trim(trimmed.substr(1, close == std::string::npos ? std::string::npos : close - 1)));
      inOurs = current == wanted;
      oursLast = inOurs;
      if (inOurs) {
        oursSeen = true;
        continue;
      }
    }
    if (!inOurs) {
      m_other += line + "\r\n";
      continue;
    }
    m_lines.push_back(Line{line, RecordMark()});
    size_t eq = trimmed.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = ListNameKey(NameOfKey(Trim(trimmed.substr(0, eq))));
    if (!m_byKey.emplace(key, m_lines.size() - 1).second) continue;
    m_lines.back().mark = ParseMark(Trim(trimmed.substr(eq + 1)));
  }
  const bool endsWithNewline = text.back() == '\n';
  if (!oursSeen) {
    WriteAll(m_iniPath, (endsWithNewline ? "" : "\r\n") + std::string("[") + m_section + "]\r\n",
             platform::File::WriteAppend);
  } else if (!oursLast || !endsWithNewline) {
    RewriteLocked();
  }
}

// The whole record, our section last; the other sections as they were.
void CDownloadStateFile::RewriteLocked() {
  std::string text = m_other + "[" + m_section + "]\r\n";
  for (const Line& line : m_lines) text += line.text + "\r\n";
  const std::string tmp = m_iniPath + ".tmp";
  if (WriteAll(tmp, text, platform::File::WriteTruncate)) platform::MoveReplace(tmp, m_iniPath);
}

bool CDownloadStateFile::IsFileDone(const std::string& name) { return Mark(name).done; }

RecordMark CDownloadStateFile::Mark(const std::string& name) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (!m_loaded) LoadLocked();
  const auto found = m_byKey.find(ListNameKey(name));
  return found == m_byKey.end() ? RecordMark() : m_lines[found->second].mark;
}

std::vector<std::pair<std::string, RecordMark>> CDownloadStateFile::DescribedMarks() {
  std::lock_guard<std::mutex> hold(m_lock);
  if (!m_loaded) LoadLocked();
  std::vector<std::pair<std::string, RecordMark>> marks;
  for (const auto& entry : m_byKey) {
    const Line& line = m_lines[entry.second];
    const size_t eq = line.text.find('=');
    if (!line.mark.described || eq == std::string::npos) continue;
    marks.emplace_back(NameOfKey(Trim(line.text.substr(0, eq))), line.mark);
  }
  return marks;
}

std::vector<std::string> CDownloadStateFile::NamesWithContent(uint64_t size, const std::string& md5) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (!m_loaded) LoadLocked();
  std::vector<std::string> names;
  for (const auto& entry : m_byKey) {
    const Line& line = m_lines[entry.second];
    if (!line.mark.described || line.mark.size != size || line.mark.md5 != md5) continue;
    const size_t eq = line.text.find('=');
    if (eq != std::string::npos) names.push_back(NameOfKey(Trim(line.text.substr(0, eq))));
  }
  return names;
}

bool CDownloadStateFile::DisagreesWith(const FileInfo& listed) {
  const RecordMark mark = Mark(listed.name);
  if (!mark.done || !mark.described) return false;
  return mark.size != listed.size || mark.md5 != UpperHex(listed.md5);
}

void CDownloadStateFile::MarkFileDone(const std::string& name) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (!m_loaded) LoadLocked();
  if (!m_byKey.emplace(ListNameKey(name), m_lines.size()).second) return;
  RecordMark mark;
  mark.done = true;
  AppendLocked({Line{KeyForName(name) + "=1", mark}});
}

void CDownloadStateFile::MarkFileDone(const FileInfo& file) { MarkFilesDone({file}); }

// A name marked before keeps its line; only a mark whose size or MD5 changed
// replaces it, in one rewrite of the record for the whole batch.
void CDownloadStateFile::MarkFilesDone(const std::vector<FileInfo>& files) {
  std::lock_guard<std::mutex> hold(m_lock);
  if (!m_loaded) LoadLocked();
  std::vector<Line> added;
  bool changed = false;
  for (const FileInfo& file : files) {
    const std::string key = ListNameKey(file.name);
    const auto found = m_byKey.find(key);
    // Most of a batch over a complete install: nothing to build or write.
    if (found != m_byKey.end() && MarksAsListed(m_lines[found->second].mark, file)) continue;
    Line line{KeyForName(file.name) + "=" + DescribedValue(file), ParseMark(DescribedValue(file))};
    if (found == m_byKey.end()) {
      m_byKey.emplace(key, m_lines.size() + added.size());
      added.push_back(std::move(line));
      continue;
    }
    const RecordMark& old = m_lines[found->second].mark;
    if (old.done && old.described && old.size == line.mark.size && old.md5 == line.mark.md5) continue;
    if (old.done && !old.described) {
      // A bare mark gains its description in memory; the line stays as the
      // earlier program wrote it, read as done either way.
      m_lines[found->second].mark = line.mark;
      continue;
    }
    m_lines[found->second] = std::move(line);
    changed = true;
  }
  if (changed) {
    m_lines.insert(m_lines.end(), added.begin(), added.end());
    RewriteLocked();
    return;
  }
  AppendLocked(std::move(added));
}

void CDownloadStateFile::AppendLocked(std::vector<Line> lines) {
  if (lines.empty()) return;
  std::string text;
  for (const Line& line : lines) text += line.text + "\r\n";
  // A file that is missing or empty (cut to nothing by a crash) has no
  // section yet: lines appended without one would be read by no later run.
  if (platform::FileSize64(m_iniPath) <= 0) {
    WriteAll(m_iniPath, "[" + m_section + "]\r\n", platform::File::WriteAppend);
  }
  WriteAll(m_iniPath, text, platform::File::WriteAppend);
  m_lines.insert(m_lines.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
}

}  // namespace VodoZorezire
