// The locale name rule shared by every system.
#include "platform/locale.h"

namespace platform {

bool LocaleNameIsChinese(const std::string& name) {
  return name.size() >= 2 && name.compare(0, 2, "zh") == 0 &&
         (name.size() == 2 || name[2] == '_' || name[2] == '.' || name[2] == '@');
}

}  // namespace platform
