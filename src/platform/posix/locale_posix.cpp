// The user's language on POSIX: the locale variables of the environment.
#include <cstdlib>

#include "platform/locale.h"

namespace platform {

bool UserLanguageIsChinese() {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return LocaleNameIsChinese(value);
  }
  return false;
}

}  // namespace platform
