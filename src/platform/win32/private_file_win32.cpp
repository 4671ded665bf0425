// Private files: CREATE_NEW with a protected access list that allows the
// current user full access and names nobody else, set by the creation
// itself (so no moment passes with the folder's inherited rights).
#include <windows.h>
#include <sddl.h>

#include <algorithm>
#include <vector>

#include "platform/private_file.h"
#include "platform/win32/win_handle.h"

namespace platform {

namespace {

// "D:P(A;;FA;;;<the user's SID>)": protected, one entry, full access.
std::wstring OwnerOnlySddl() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return std::wstring();
  const KernelHandle owned(token);
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size == 0 || !GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return std::wstring();
  LPWSTR sid = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) return std::wstring();
  std::wstring sddl = L"D:P(A;;FA;;;" + std::wstring(sid) + L")";
  LocalFree(sid);
  return sddl;
}

// The security descriptor the string describes, freed with the object.
class SecurityDescriptor {
 public:
  explicit SecurityDescriptor(const std::wstring& sddl) {
    if (!sddl.empty())
      ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &m_descriptor, nullptr);
  }
  ~SecurityDescriptor() {
    if (m_descriptor) LocalFree(m_descriptor);
  }
  SecurityDescriptor(const SecurityDescriptor&) = delete;
  SecurityDescriptor& operator=(const SecurityDescriptor&) = delete;
  PSECURITY_DESCRIPTOR Get() const { return m_descriptor; }

 private:
  PSECURITY_DESCRIPTOR m_descriptor = nullptr;
};

bool WriteAll(HANDLE file, const std::string& bytes) {
  for (size_t at = 0; at < bytes.size();) {
    const DWORD part = static_cast<DWORD>(std::min<size_t>(bytes.size() - at, 1u << 20));
    DWORD put = 0;
    if (!WriteFile(file, bytes.data() + at, part, &put, nullptr) || put == 0) return false;
    at += put;
  }
  return FlushFileBuffers(file) != 0;
}

}  // namespace

NewFileResult WritePrivateFile(const std::string& path, const std::string& bytes) {
  const SecurityDescriptor descriptor(OwnerOnlySddl());
  if (!descriptor.Get()) return NewFileResult::Failed;
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor.Get(), FALSE};
  FileHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? NewFileResult::Exists : NewFileResult::Failed;
  }
  if (WriteAll(file.Get(), bytes)) return NewFileResult::Written;
  const DWORD error = GetLastError();
  file = FileHandle(INVALID_HANDLE_VALUE);
  DeleteFileA(path.c_str());
  SetLastError(error);
  return NewFileResult::Failed;
}

}  // namespace platform
