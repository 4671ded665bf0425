// The process's environment.
#pragma once

#include <string>

namespace platform {

// Sets name to value for this process and the processes it starts; an empty
// value removes the variable (as Windows has it).
void SetEnvironmentValue(const std::string& name, const std::string& value);

}  // namespace platform
