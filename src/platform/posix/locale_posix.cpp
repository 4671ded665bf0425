// The user's language on POSIX: the locale variables of the environment.
#include "platform/locale.h"

namespace platform {

bool UserLanguageIsChinese() {
  bool chinese = false;
  return LocaleVariablesSayChinese(&chinese) && chinese;
}

}  // namespace platform
