// What the main dialog controller's files share: the status line of a
// finished install, the state no poll reports, and string-table entries by
// number.
#pragma once

#include <cstdint>
#include <string>

#include "settings/res_strings.h"

namespace VodoZorezire::main_dialog {

inline constexpr char kInstallDone[] = "安装完成，请点击启动运行游戏。";
// No state a poll reports: the next poll's state is shown whatever it is.
inline constexpr uint32_t kNoState = 15;

inline std::string Entry(int id) { return GetResString(id); }

}  // namespace VodoZorezire::main_dialog
