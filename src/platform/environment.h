// The process's environment.
#pragma once

#include <string>

namespace platform {

// Sets name to value for this process and the processes it starts; an empty
// value removes the variable (as Windows has it).
void SetEnvironmentValue(const std::string& name, const std::string& value);

// The variable's value, or fallback when it is unset or empty: how every
// deployment value (server, collectors, updater) takes its override.
std::string EnvironmentOr(const char* name, const std::string& fallback);

}  // namespace platform
