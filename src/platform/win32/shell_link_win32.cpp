// Shortcuts on Windows: the shell's link object through COM, wide
// throughout (texts converted from the active code page).
#include <windows.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "platform/codepage.h"
#include "platform/shell_link.h"

namespace platform {

namespace {

std::wstring Wide(const std::string& text) {
  // Converts from the active code page through UTF-16, relying on wchar_t being 16 bits here.
  const std::u16string utf16 = ActiveToUtf16(text);
  return std::wstring(utf16.begin(), utf16.end());
}

// The text must end in a zero character; it is converted back to the active code page.
std::string Narrow(const wchar_t* text) {
  const std::wstring wide(text);
  return Utf16ToActive(std::u16string(wide.begin(), wide.end()));
}

// COM on the calling thread for one call; a thread that already runs COM in
// another mode keeps it (the link object works in both).
class ComScope {
 public:
  // S_FALSE, meaning COM was already set up in this mode, still counts as success and is balanced
  // by CoUninitialize. RPC_E_CHANGED_MODE leaves COM as the thread had it.
  ComScope() : m_initialised(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
  ~ComScope() {
    if (m_initialised) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

 private:
  bool m_initialised;
};

template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() {
    if (m_p) m_p->Release();
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  // Hands the empty slot to CoCreateInstance or QueryInterface to fill. The pointer is released
  // once, on destruction, which is why copying is deleted.
  T** Out() { return &m_p; }
  T* operator->() const { return m_p; }

 private:
  T* m_p = nullptr;
};

}  // namespace

ShellResult SaveShellLink(const ShellLinkFields& fields, const std::string& linkPath) {
  // Declared first so it is destroyed last, after every ComPtr below has released its interface.
  ComScope com;
  ComPtr<IShellLinkW> link;
  HRESULT result = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                    reinterpret_cast<void**>(link.Out()));
  if (FAILED(result)) return result;
  // The setters' results are not checked; only creation, QueryInterface and Save can make the call
  // fail.
  link->SetPath(Wide(fields.target).c_str());
  link->SetArguments(L"");
  if (!fields.workingDirectory.empty()) link->SetWorkingDirectory(Wide(fields.workingDirectory).c_str());
  if (!fields.iconPath.empty()) link->SetIconLocation(Wide(fields.iconPath).c_str(), 0);
  ComPtr<IPersistFile> file;
  result = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(file.Out()));
  if (FAILED(result)) return result;
  // TRUE makes the saved file the object's current file. Its HRESULT is the call's result.
  return file->Save(Wide(linkPath).c_str(), TRUE);
}

bool LoadShellLink(const std::string& linkPath, ShellLinkFields* fields) {
  ComScope com;
  ComPtr<IShellLinkW> link;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(link.Out()))))
    return false;
  ComPtr<IPersistFile> file;
  if (FAILED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(file.Out()))) ||
      FAILED(file->Load(Wide(linkPath).c_str(), STGM_READ)))
    return false;
  wchar_t text[MAX_PATH] = {};
  int index = 0;
  // SLGP_RAWPATH returns the target as stored, with environment variables left unexpanded.
  if (FAILED(link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH))) return false;
  fields->target = Narrow(text);
  // Cleared before each getter, so a getter that writes nothing gives an empty field rather than
  // the previous text.
  text[0] = L'\0';
  link->GetWorkingDirectory(text, MAX_PATH);
  fields->workingDirectory = Narrow(text);
  text[0] = L'\0';
  link->GetIconLocation(text, MAX_PATH, &index);
  fields->iconPath = Narrow(text);
  return true;
}

const char* ShellLinkExtension() { return ".lnk"; }

}  // namespace platform
