// Blobs linked into the program, found through the linker-made bounds of
// their table section. A program without any blob has no such section: the
// weak bounds are then null and every lookup answers false.
#include <strings.h>

#include "platform/embedded_resource.h"

extern "C" {
extern const platform::EmbeddedResourceEntry __start_tarvo_resources[] __attribute__((weak, visibility("hidden")));
extern const platform::EmbeddedResourceEntry __stop_tarvo_resources[] __attribute__((weak, visibility("hidden")));
}

namespace platform {

bool LoadEmbeddedResource(int id, const char* type, const void** data, size_t* size) {
  if (!type || !data || !size) return false;
  const EmbeddedResourceEntry* entry = __start_tarvo_resources;
  const EmbeddedResourceEntry* end = __stop_tarvo_resources;
  if (!entry || !end) return false;
  for (; entry < end; ++entry) {
    if (entry->id != id || !entry->type || ::strcasecmp(entry->type, type) != 0) continue;
    *data = entry->begin;
    *size = static_cast<size_t>(entry->end - entry->begin);
    return true;
  }
  return false;
}

bool LoadStringResource(int, std::u16string*) { return false; }

}  // namespace platform
