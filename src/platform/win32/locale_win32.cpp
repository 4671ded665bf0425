// The user's language on Windows: the language of the user's interface,
// unless locale variables are set (a Wine-based system passes the POSIX
// user's own; a console user may set them), which then say it.
#include <windows.h>

#include "platform/locale.h"

namespace platform {

bool UserLanguageIsChinese() {
  bool chinese = false;
  if (LocaleVariablesSayChinese(&chinese)) return chinese;
  return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_CHINESE;
}

}  // namespace platform
