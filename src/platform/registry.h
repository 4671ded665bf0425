// A registry-like store: named string and number values under keys that are
// paths of names separated by backslashes. On Windows it is the registry;
// on POSIX one INI file in the XDG config folder, "tarvo-registry.ini", with
// a section per key ("[HKEY_LOCAL_MACHINE\Software\...]") and a line per
// value, so that callers keep the same keys, names and values everywhere.
// Keys and value names compare without regard to ASCII case, as in the
// registry. Texts are narrow, in the active code page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

enum class RegistryRoot { LocalMachine, CurrentUser };

class RegistryKey {
 public:
  RegistryKey() = default;
  ~RegistryKey();
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;

  // Opens the key for reading and writing, creating it and every missing
  // key above it.
  bool Create(RegistryRoot root, const std::string& path);
  // Opens an existing key; for writing too when writable.
  bool Open(RegistryRoot root, const std::string& path, bool writable);
  bool IsOpen() const;
  void Close();

  // A string value (REG_SZ, or REG_EXPAND_SZ when expandable: the system
  // fills in %VARIABLES% when it reads it) and a 32-bit number (REG_DWORD).
  // The POSIX store refuses a name with '=' or a line break and a value
  // with a line break.
  bool SetString(const std::string& name, const std::string& value, bool expandable = false);
  bool SetDword(const std::string& name, uint32_t value);
  // False when the value is missing or of the other kind.
  bool GetString(const std::string& name, std::string* value, bool* expandable = nullptr) const;
  bool GetDword(const std::string& name, uint32_t* value) const;
  // True when the value is gone (also when there was none).
  bool DeleteValue(const std::string& name);
  // The key's value names in the store's order: the order of first writing
  // on Windows and in the POSIX store; Wine keeps them sorted.
  std::vector<std::string> ValueNames() const;

 private:
#ifdef _WIN32
  void* m_handle = nullptr;
#else
  std::string m_section;  // the key's section name; empty when closed
#endif
};

// Deletes the key and every key below it; true when none of them is left.
bool DeleteRegistryTree(RegistryRoot root, const std::string& path);

}  // namespace platform
