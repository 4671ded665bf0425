// Resources of the program's own module.
#include <windows.h>

#include "platform/embedded_resource.h"

namespace platform {

bool LoadEmbeddedResource(int id, const char* type, const void** data, size_t* size) {
  if (!type || !data || !size) return false;
  HRSRC info = FindResourceA(nullptr, MAKEINTRESOURCEA(id), type);
  if (!info) return false;
  HGLOBAL loaded = LoadResource(nullptr, info);
  if (!loaded) return false;
  const void* bytes = LockResource(loaded);
  if (!bytes) return false;
  *data = bytes;
  *size = SizeofResource(nullptr, info);
  return true;
}

bool LoadStringResource(int id, std::u16string* text) {
  // With no buffer length, LoadString hands out the resource's own
  // characters (not terminated) and their count.
  const wchar_t* characters = nullptr;
  const int length =
      LoadStringW(GetModuleHandleW(nullptr), static_cast<UINT>(id), reinterpret_cast<LPWSTR>(&characters), 0);
  if (length <= 0 || !characters) return false;
  text->assign(characters, characters + length);
  return true;
}

}  // namespace platform
