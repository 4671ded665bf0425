// Sockets need no process-wide start on POSIX.
#include "platform/network.h"

namespace platform {

bool StartNetworking() { return true; }
void StopNetworking() {}

}  // namespace platform
