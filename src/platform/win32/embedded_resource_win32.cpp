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

}  // namespace platform
