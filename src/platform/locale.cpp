// The locale rules shared by every system.
#include "platform/locale.h"

#include "platform/environment.h"

namespace platform {

// "zh", "zh_CN.UTF-8" and "zh@x" pass, while "zhx" fails.
bool LocaleNameIsChinese(const std::string& name) {
  return name.size() >= 2 && name.compare(0, 2, "zh") == 0 &&
         (name.size() == 2 || name[2] == '_' || name[2] == '.' || name[2] == '@');
}

// The first nonempty variable decides, in POSIX precedence order. When none is set, the result is
// false and *chinese stays untouched.
bool LocaleVariablesSayChinese(bool* chinese) {
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const std::string value = EnvironmentOr(name, std::string());
    if (value.empty()) continue;
    *chinese = LocaleNameIsChinese(value);
    return true;
  }
  return false;
}

}  // namespace platform
