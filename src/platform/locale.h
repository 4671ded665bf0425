// The language the user reads: what the console programs speak.
#pragma once

#include <string>

namespace platform {

// Whether the user's language is Chinese: the first of LC_ALL, LC_MESSAGES
// and LANG that is set (the order the C library gives them) naming a zh_*
// locale; on Windows, where these are seldom set, the user's UI language
// when none is.
bool UserLanguageIsChinese();

// The rule of the locale variables alone: false when none is set, else true
// with *chinese telling.
bool LocaleVariablesSayChinese(bool* chinese);

// The rule for one POSIX locale name ("zh_CN.UTF-8", "zh", "en_US", "C").
bool LocaleNameIsChinese(const std::string& name);

}  // namespace platform
