// Winsock's process-wide start and stop.
#include <winsock2.h>

#include "platform/network.h"

namespace platform {

bool StartNetworking() {
  WSADATA data;
  return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

void StopNetworking() { WSACleanup(); }

}  // namespace platform
