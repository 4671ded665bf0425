// The registry-like store on POSIX: "tarvo-registry.ini" in the XDG config
// folder. Each key is a section named after its root and path; each value a
// line "name=sz:text", "name=esz:text" (expandable) or "name=dword:number". Every change reads the file,
// edits it and writes it back whole (through a temporary file and a rename,
// so a crash leaves the old or the new store, never half of one).
#include <cctype>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/registry.h"
#include "platform/known_folders.h"

namespace platform {

namespace {

// One value line of a section. name is the text before the first '=' and data is everything after
// it, type prefix included, so reading a value back is a plain prefix compare.
struct Value {
  std::string name;
  std::string data;  // "sz:..." or "dword:..."
};

// A section in file order. Its values keep the order they were read or appended in, and Write
// emits them in that same order.
struct Section {
  std::string name;
  std::vector<Value> values;
};

using Store = std::vector<Section>;

// Empty when the config folder is unknown; Write then returns false without touching anything.
std::string StorePath() {
  const std::string config = SpecialFolderPath(SpecialFolder::AppData);
  return config.empty() ? config : config + "/tarvo-registry.ini";
}

// Lower-cases byte by byte with std::tolower. The cast to unsigned char keeps bytes above 127 from
// reaching tolower as negative values.
std::string Folded(const std::string& text) {
  std::string out = text;
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Section and value names compare without regard to case, so "Run" and "run" name the same entry.
bool SameName(const std::string& a, const std::string& b) { return Folded(a) == Folded(b); }

// path is taken by value so trailing backslashes can be stripped: "Software\\App\\" and
// "Software\\App" give the same section "HKEY_CURRENT_USER\\Software\\App". Any root other than
// LocalMachine maps to the current user.
std::string SectionName(RegistryRoot root, std::string path) {
  while (!path.empty() && path.back() == '\\') path.pop_back();
  return (root == RegistryRoot::LocalMachine ? "HKEY_LOCAL_MACHINE\\" : "HKEY_CURRENT_USER\\") + path;
}

// Parses the whole file into memory on every call. A file that cannot be opened gives an empty
// store, so the first write creates the store from nothing.
Store Read() {
  Store store;
  File file;
  if (!file.Open(StorePath(), File::ReadExisting)) return store;
  std::string text;
  char buffer[16384];
  // Appends chunk after chunk until Read returns zero or a negative count; both end the loop.
  for (long long got; (got = file.Read(buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(got));
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    // start moves past the '\n'. A last line without a newline ends at text.size(), and start then
    // passes the end, ending the loop.
    start = end + 1;
    // Only a line that begins with '[' and ends with ']' is a header. "[]" gives a section with an
    // empty name, and a line ending in "\r" is not a header.
    if (line.size() > 1 && line.front() == '[' && line.back() == ']') {
      store.push_back(Section{line.substr(1, line.size() - 2), {}});
      continue;
    }
    const size_t equals = line.find('=');
    if (equals == std::string::npos || store.empty()) continue;  // not ours: dropped
    // Only the first '=' splits, so data may hold '=' itself. Lines that were skipped above vanish
    // on the next Write, which emits only what was parsed. Duplicate names are kept, and Lookup
    // returns the first.
    store.back().values.push_back(Value{line.substr(0, equals), line.substr(equals + 1)});
  }
  return store;
}

// The config folder and the folders above it, when missing.
void CreateFolderChain(const std::string& folder) {
  // The search starts at index 1 so a leading '/' yields no empty prefix. Each prefix "/a",
  // "/a/b", … is created when it is not yet a directory, and the npos pass takes the whole folder.
  // Failures here are not checked; the later Open of the temporary file reports them.
  for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
    const std::string prefix = folder.substr(0, slash);
    if (!IsDirectory(prefix)) CreateDirectoryOne(prefix);
    if (slash == std::string::npos) return;
  }
}

bool Write(const Store& store) {
  const std::string path = StorePath();
  if (path.empty()) return false;
  // The folder holding the store: the path up to its last '/'.
  CreateFolderChain(path.substr(0, path.rfind('/')));
  std::string text;
  for (const Section& section : store) {
    text += "[" + section.name + "]\n";
    for (const Value& value : section.values) text += value.name + "=" + value.data + "\n";
  }
  // The text goes to a sibling file first and is then moved over the store.
  const std::string temporary = path + ".new";
  {
    File file;
    // The braces close the file before MoveReplace. A failed open or short write returns false and
    // leaves the store file as it was.
    if (!file.Open(temporary, File::WriteTruncate) || !file.Write(text.data(), text.size())) return false;
  }
  return MoveReplace(temporary, path);
}

// Linear, case-insensitive search. The pointer is into store and is valid only until the vector
// grows.
Section* Find(Store& store, const std::string& name) {
  for (Section& section : store)
    if (SameName(section.name, name)) return &section;
  return nullptr;
}

// A CR or LF in a name or data would split into extra lines on the next Read, so StoreValue
// refuses both.
bool HasLineBreak(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

// Rereads the file each time, so it sees anything written since the last call, by this process or
// another.
bool Lookup(const std::string& sectionName, const std::string& name, std::string* data) {
  Store store = Read();
  const Section* section = Find(store, sectionName);
  if (!section) return false;
  for (const Value& value : section->values) {
    if (!SameName(value.name, name)) continue;
    *data = value.data;
    return true;
  }
  return false;
}

bool StoreValue(const std::string& sectionName, const std::string& name, const std::string& data) {
  // A name with '=' would split at the wrong place when read back, and one starting with '[' could
  // read back as a header. An empty name is accepted.
  if (name.find('=') != std::string::npos || HasLineBreak(name) || HasLineBreak(data) ||
      (!name.empty() && name[0] == '['))
    return false;
  Store store = Read();
  Section* section = Find(store, sectionName);
  // The key's section can be gone from the file, for example after DeleteRegistryTree; it is made
  // again here.
  if (!section) {
    store.push_back(Section{sectionName, {}});
    // The pointer is taken after push_back, because the push may move every section.
    section = &store.back();
  }
  for (Value& value : section->values) {
    if (!SameName(value.name, name)) continue;
    value.data = data;
    // Replaces the first entry with a matching name and keeps the stored spelling of that name.
    return Write(store);
  }
  section->values.push_back(Value{name, data});
  return Write(store);
}

}  // namespace

RegistryKey::~RegistryKey() { Close(); }

// The file is written only when the section is new; an existing section is reused without a write.
bool RegistryKey::Create(RegistryRoot root, const std::string& path) {
  Close();
  const std::string name = SectionName(root, path);
  Store store = Read();
  if (!Find(store, name)) {
    store.push_back(Section{name, {}});
    if (!Write(store)) return false;
  }
  // A non-empty m_section is what marks the key open. SectionName always returns at least the root
  // prefix, so an open key never has an empty name.
  m_section = name;
  return true;
}

// Succeeds only when the section already exists in the file. writable plays no part here.
bool RegistryKey::Open(RegistryRoot root, const std::string& path, bool writable) {
  Close();
  const std::string name = SectionName(root, path);
  Store store = Read();
  if (!Find(store, name)) return false;
  m_section = name;
  return true;
}

bool RegistryKey::IsOpen() const { return !m_section.empty(); }

void RegistryKey::Close() { m_section.clear(); }

// The "esz:" prefix marks an expandable string; the text itself is stored as given.
bool RegistryKey::SetString(const std::string& name, const std::string& value, bool expandable) {
  return IsOpen() && StoreValue(m_section, name, (expandable ? "esz:" : "sz:") + value);
}

bool RegistryKey::SetDword(const std::string& name, uint32_t value) {
  return IsOpen() && StoreValue(m_section, name, "dword:" + std::to_string(value));
}

bool RegistryKey::GetString(const std::string& name, std::string* value, bool* expandable) const {
  std::string data;
  if (!IsOpen() || !Lookup(m_section, name, &data)) return false;
  const bool expand = data.compare(0, 4, "esz:") == 0;
  // A dword, or data with any other prefix, is not a string. The call returns false and *value is
  // left unchanged.
  if (!expand && data.compare(0, 3, "sz:") != 0) return false;
  *value = data.substr(expand ? 4 : 3);
  if (expandable) *expandable = expand;
  return true;
}

bool RegistryKey::GetDword(const std::string& name, uint32_t* value) const {
  std::string data;
  if (!IsOpen() || !Lookup(m_section, name, &data) || data.compare(0, 6, "dword:") != 0) return false;
  const std::string digits = data.substr(6);
  // Only plain decimal digits are accepted: "dword:12" gives 12, while "dword:-1", "dword:0x10"
  // and "dword:" give false.
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return false;
  const unsigned long long number = std::strtoull(digits.c_str(), nullptr, 10);
  // strtoull returns ULLONG_MAX on overflow, which is still above the limit, so
  // "dword:99999999999999999999" is refused rather than wrapped.
  if (number > 0xFFFFFFFFull) return false;
  *value = static_cast<uint32_t>(number);
  return true;
}

bool RegistryKey::DeleteValue(const std::string& name) {
  if (!IsOpen()) return false;
  Store store = Read();
  Section* section = Find(store, m_section);
  // A missing section or value counts as already deleted. Only an actual removal rewrites the
  // file.
  if (!section) return true;
  for (auto it = section->values.begin(); it != section->values.end(); ++it) {
    if (!SameName(it->name, name)) continue;
    section->values.erase(it);
    return Write(store);
  }
  return true;
}

// Names as stored, in file order. Empty when the key is closed or its section is gone.
std::vector<std::string> RegistryKey::ValueNames() const {
  std::vector<std::string> names;
  if (!IsOpen()) return names;
  Store store = Read();
  if (const Section* section = Find(store, m_section))
    for (const Value& value : section->values) names.push_back(value.name);
  return names;
}

bool DeleteRegistryTree(RegistryRoot root, const std::string& path) {
  if (path.empty()) return false;
  const std::string name = Folded(SectionName(root, path));
  Store store = Read();
  Store kept;
  for (Section& section : store) {
    const std::string folded = Folded(section.name);
    // The added "\\" keeps "…\\App" from taking "…\\Apple" while still removing "…\\App\\Sub";
    // folding makes the match case-insensitive.
    if (folded == name || folded.compare(0, name.size() + 1, name + "\\") == 0) continue;
    kept.push_back(std::move(section));
  }
  // Nothing matched: returns true without rewriting the file.
  if (kept.size() == store.size()) return true;
  return Write(kept);
}

}  // namespace platform
