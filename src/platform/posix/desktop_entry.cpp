// Desktop entries (".desktop" files) written and read for shortcuts and
// autostart.
#include "platform/posix/desktop_entry.h"

#include <sys/stat.h>

#include "platform/files.h"
#include "platform/posix/native_path.h"

namespace platform {

namespace {

// Backslash and the control characters are escaped; a space becomes \s only at the very start, the
// one place the format needs it.
std::string EscapeString(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\\')
      out += "\\\\";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else if (c == '\r')
      out += "\\r";
    else if (c == ' ' && i == 0)
      out += "\\s";
    else
      out += c;
  }
  return out;
}

std::string UnescapeString(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // A backslash at the very end stays as it is, and an unknown escape keeps only its second
    // character, so \q gives q and \sA gives a space followed by A.
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    out += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
  }
  return out;
}

// One argument of Exec, before the string escapes: quoted, with '"', '`',
// '$' and '\' escaped, and '%' doubled (a single one starts a field code).
std::string QuoteArgument(const std::string& argument) {
  // For example, a"b% becomes "a\"b%%".
  std::string out = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
    out += c;
    if (c == '%') out += '%';
  }
  return out + "\"";
}

// A plain word ("autorun") stands as it is; anything with a character that
// the format reserves is quoted.
std::string ExecArgument(const std::string& argument) {
  // A plain word only has its '%' doubled, so 50% becomes 50%%.
  if (argument.find_first_of(" \t\n\"'\\><~|&;$*?#()`") != std::string::npos) return QuoteArgument(argument);
  std::string out;
  for (char c : argument) out += c == '%' ? "%%" : std::string(1, c);
  return out;
}

// Splits Exec (string escapes already undone) into its arguments.
std::vector<std::string> SplitExec(const std::string& exec) {
  std::vector<std::string> arguments;
  std::string current;
  // any records that a pair of quotes was seen, so "" still yields an empty argument.
  bool inQuotes = false, any = false;
  for (size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    // Backslash escapes count only inside quotes; outside them, a backslash is an ordinary
    // character.
    if (inQuotes && c == '\\' && i + 1 < exec.size()) {
      current += exec[++i];
    } else if (c == '"') {
      inQuotes = !inQuotes;
      any = true;
    } else if (c == '%' && i + 1 < exec.size() && exec[i + 1] == '%') {
      current += '%';
      ++i;
    } else if (c == ' ' && !inQuotes) {
      if (any || !current.empty()) arguments.push_back(current);
      current.clear();
      any = false;
    } else {
      current += c;
    }
  }
  if (any || !current.empty()) arguments.push_back(current);
  return arguments;
}

}  // namespace

std::string FormatDesktopEntry(const DesktopEntry& entry) {
  // The program is always quoted, and then the whole Exec value also goes through the string
  // escapes, so one backslash in the program path is written as four: one doubling for the Exec
  // quoting, one for the string escape.
  std::string exec = QuoteArgument(entry.program);
  if (!entry.argument.empty()) exec += " " + ExecArgument(entry.argument);
  std::string text = "[Desktop Entry]\nType=Application\nName=" + EscapeString(entry.name) + "\n";
  text += "Exec=" + EscapeString(exec) + "\n";
  if (!entry.workingDirectory.empty()) text += "Path=" + EscapeString(entry.workingDirectory) + "\n";
  if (!entry.icon.empty()) text += "Icon=" + EscapeString(entry.icon) + "\n";
  return text + "Terminal=false\n";
}

bool ParseDesktopEntry(const std::string& text, DesktopEntry* entry) {
  DesktopEntry parsed;
  bool inGroup = false, haveExec = false;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line[0] == '[') {
      // Any other group header turns reading off until "[Desktop Entry]" comes again; keys before
      // the first header are ignored as well.
      inGroup = line == "[Desktop Entry]";
      continue;
    }
    const size_t equals = line.find('=');
    if (!inGroup || equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    // The string escapes are undone before SplitExec runs, which reverses the order in which
    // FormatDesktopEntry applied them.
    const std::string value = UnescapeString(line.substr(equals + 1));
    if (key == "Name") {
      parsed.name = value;
    } else if (key == "Path") {
      parsed.workingDirectory = value;
    } else if (key == "Icon") {
      parsed.icon = value;
    } else if (key == "Exec") {
      // A later key of the same name replaces an earlier one; arguments after the second are
      // dropped, and an Exec with no arguments fails the whole parse.
      const std::vector<std::string> arguments = SplitExec(value);
      if (arguments.empty()) return false;
      parsed.program = arguments[0];
      parsed.argument = arguments.size() > 1 ? arguments[1] : std::string();
      haveExec = true;
    }
  }
  // The caller's entry is written only when the parse succeeds.
  if (!haveExec) return false;
  *entry = parsed;
  return true;
}

bool WriteDesktopEntry(const std::string& path, const DesktopEntry& entry) {
  const std::string text = FormatDesktopEntry(entry);
  {
    File file;
    if (!file.Open(path, File::WriteTruncate) || !file.Write(text.data(), text.size())) return false;
  }
  return ::chmod(NativePath(path).c_str(), 0755) == 0;
}

bool ReadDesktopEntry(const std::string& path, DesktopEntry* entry) {
  File file;
  if (!file.Open(path, File::ReadExisting)) return false;
  std::string text;
  char buffer[4096];
  // Reading goes on until end of file; a read error ends the loop, and whatever was read so far is
  // parsed.
  for (long long got; (got = file.Read(buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(got));
  return ParseDesktopEntry(text, entry);
}

}  // namespace platform
