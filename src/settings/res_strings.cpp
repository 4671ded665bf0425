// The string table by entry number: compiled in, or from the program's
// resources on Windows.
#include "settings/res_strings.h"

#include "platform/codepage.h"
#include "platform/embedded_resource.h"

namespace VodoZorezire {

namespace {

struct Entry {
  int id;
  const char* utf8;
};

#define TARVO_STRING(id, text) {id, u8"" text},
const Entry kEntries[] = {
#include "strings.inc"
};
#undef TARVO_STRING

}  // namespace

bool LoadCompiledResString(int id, std::string& text) {
  for (const Entry& entry : kEntries) {
    if (entry.id != id) continue;
    text = platform::Utf8ToActive(entry.utf8);
    return true;
  }
  return false;
}

bool LoadResString(int id, std::string& text) {
  std::u16string linked;
  if (platform::LoadStringResource(id, &linked)) {
    text = platform::Utf16ToActive(linked);
    return true;
  }
  return LoadCompiledResString(id, text);
}

std::string GetResString(int id) {
  std::string text;
  LoadResString(id, text);
  return text;
}

}  // namespace VodoZorezire
