// The registry-like store on Windows: the registry itself, through the wide
// functions (values are UTF-16 there whatever the code page).
#include <windows.h>

#include "platform/codepage.h"
#include "platform/registry.h"

namespace platform {

namespace {

// Any root other than LocalMachine maps to the current user's hive.
HKEY RootKey(RegistryRoot root) { return root == RegistryRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER; }

// Narrow text as the registry takes it; false when it does not convert.
bool Wide(const std::string& text, std::wstring* wide) {
  const std::u16string utf16 = ActiveToUtf16(text);
  // An empty result from non-empty text is taken as a failed conversion. Empty text passes and
  // gives the empty name, which is the key's default value.
  if (utf16.empty() && !text.empty()) return false;
  wide->assign(utf16.begin(), utf16.end());
  return true;
}

std::string Narrow(const wchar_t* text, size_t length) { return Utf16ToActive(std::u16string(text, text + length)); }

}  // namespace

RegistryKey::~RegistryKey() { Close(); }

bool RegistryKey::Create(RegistryRoot root, const std::string& path) {
  // Closes first, so a failed call leaves the object closed rather than on its old key.
  Close();
  std::wstring wide;
  if (!Wide(path, &wide)) return false;
  HKEY key = nullptr;
  if (RegCreateKeyExW(RootKey(root), wide.c_str(), 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return false;
  m_handle = key;
  return true;
}

bool RegistryKey::Open(RegistryRoot root, const std::string& path, bool writable) {
  Close();
  std::wstring wide;
  if (!Wide(path, &wide)) return false;
  HKEY key = nullptr;
  const REGSAM access = writable ? KEY_READ | KEY_WRITE : KEY_READ;
  if (RegOpenKeyExW(RootKey(root), wide.c_str(), 0, access, &key) != ERROR_SUCCESS) return false;
  m_handle = key;
  return true;
}

bool RegistryKey::IsOpen() const { return m_handle != nullptr; }

void RegistryKey::Close() {
  if (m_handle) RegCloseKey(static_cast<HKEY>(m_handle));
  m_handle = nullptr;
}

bool RegistryKey::SetString(const std::string& name, const std::string& value, bool expandable) {
  std::wstring wideName, wideValue;
  if (!m_handle || !Wide(name, &wideName) || !Wide(value, &wideValue)) return false;
  // The size counts the terminator: "abc" takes (3 + 1) * 2 = 8 bytes.
  const DWORD bytes = static_cast<DWORD>((wideValue.size() + 1) * sizeof(wchar_t));
  return RegSetValueExW(static_cast<HKEY>(m_handle), wideName.c_str(), 0, expandable ? REG_EXPAND_SZ : REG_SZ,
                        reinterpret_cast<const BYTE*>(wideValue.c_str()), bytes) == ERROR_SUCCESS;
}

bool RegistryKey::SetDword(const std::string& name, uint32_t value) {
  std::wstring wideName;
  if (!m_handle || !Wide(name, &wideName)) return false;
  const DWORD data = value;
  return RegSetValueExW(static_cast<HKEY>(m_handle), wideName.c_str(), 0, REG_DWORD,
                        reinterpret_cast<const BYTE*>(&data), sizeof data) == ERROR_SUCCESS;
}

bool RegistryKey::GetString(const std::string& name, std::string* value, bool* expandable) const {
  std::wstring wideName;
  if (!m_handle || !Wide(name, &wideName)) return false;
  DWORD type = 0, bytes = 0;
  HKEY key = static_cast<HKEY>(m_handle);
  if (RegQueryValueExW(key, wideName.c_str(), nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) return false;
  if (type != REG_SZ && type != REG_EXPAND_SZ) return false;
  // The extra character guarantees a terminator even when the stored value has none. If the value
  // grows between the two queries, the second query fails and so does this call.
  std::wstring text(bytes / sizeof(wchar_t) + 1, L'\0');
  if (RegQueryValueExW(key, wideName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&text[0]), &bytes) !=
      ERROR_SUCCESS)
    return false;
  // Keeps only the bytes actually read, so an odd byte count drops its last byte. The loop below
  // then strips every trailing zero, not only one.
  text.resize(bytes / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  *value = Narrow(text.data(), text.size());
  // Only reports the type; %VAR% references in the text are left unexpanded.
  if (expandable) *expandable = type == REG_EXPAND_SZ;
  return true;
}

bool RegistryKey::GetDword(const std::string& name, uint32_t* value) const {
  std::wstring wideName;
  if (!m_handle || !Wide(name, &wideName)) return false;
  // bytes starts at 4, so a value larger than a DWORD fails the query. A value of any other type
  // is refused even if it fits.
  DWORD type = 0, data = 0, bytes = sizeof data;
  if (RegQueryValueExW(static_cast<HKEY>(m_handle), wideName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&data),
                       &bytes) != ERROR_SUCCESS ||
      type != REG_DWORD)
    return false;
  *value = data;
  return true;
}

bool RegistryKey::DeleteValue(const std::string& name) {
  std::wstring wideName;
  if (!m_handle || !Wide(name, &wideName)) return false;
  const LONG result = RegDeleteValueW(static_cast<HKEY>(m_handle), wideName.c_str());
  // A value that is already gone counts as deleted, so repeated calls succeed.
  return result == ERROR_SUCCESS || result == ERROR_FILE_NOT_FOUND;
}

std::vector<std::string> RegistryKey::ValueNames() const {
  std::vector<std::string> names;
  if (!m_handle) return names;
  // Stops at the first error, ERROR_NO_MORE_ITEMS included. So the list ends at the first value
  // that cannot be read.
  for (DWORD index = 0;; ++index) {
    wchar_t name[16384];  // the registry's limit for a value name
    // Passed in as the buffer's capacity in characters; RegEnumValueW sets it to the name's length
    // without the terminator.
    DWORD length = sizeof name / sizeof name[0];
    if (RegEnumValueW(static_cast<HKEY>(m_handle), index, name, &length, nullptr, nullptr, nullptr, nullptr) !=
        ERROR_SUCCESS)
      break;
    names.push_back(Narrow(name, length));
  }
  return names;
}

bool DeleteRegistryTree(RegistryRoot root, const std::string& path) {
  std::wstring wide;
  // An empty path is refused, since RegDeleteTree would then empty the root key itself.
  if (path.empty() || !Wide(path, &wide)) return false;
  const LONG result = RegDeleteTreeW(RootKey(root), wide.c_str());
  if (result != ERROR_SUCCESS && result != ERROR_FILE_NOT_FOUND) return false;
  // RegDeleteTree empties the key; the key itself goes with RegDeleteKey.
  const LONG removed = RegDeleteKeyW(RootKey(root), wide.c_str());
  return removed == ERROR_SUCCESS || removed == ERROR_FILE_NOT_FOUND;
}

}  // namespace platform
