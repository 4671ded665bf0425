// The process-wide start and stop of the system's socket layer.
#pragma once

namespace platform {

// WSAStartup for Winsock 2.2 on Windows; nothing to do on POSIX (true).
// Every successful start must be matched by one StopNetworking.
bool StartNetworking();
void StopNetworking();

}  // namespace platform
