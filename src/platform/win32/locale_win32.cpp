// The user's language on Windows: the language of the user's interface.
#include <windows.h>

#include "platform/locale.h"

namespace platform {

bool UserLanguageIsChinese() { return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_CHINESE; }

}  // namespace platform
