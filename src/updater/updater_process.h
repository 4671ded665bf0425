// The updater program as a child process with its control channel. One of
// each per process: the bridge starts, checks and stops it from the
// user-interface thread.
#pragma once

#include <string>

#include "platform/process_list.h"
#include "updater/interactive.h"

namespace VodoZorezire {

// Opens a new channel, appends " -InteractivePort <port>" and starts the
// command line. False when the channel cannot open (nothing starts) or the
// process cannot be started (the system's error code is set).
bool StartUpdaterProcess(const std::string& commandLine);
// Whether the last started updater's process still exists.
bool IsUpdaterRunning();
// "quit" and a line feed over the current channel.
bool SendQuit();

// The current channel, or null.
NetworkInteractive* CurrentUpdaterChannel();
// Closes and destroys the current channel.
void CloseUpdaterChannel();
// The last started updater's process.
platform::ChildProcess& UpdaterProcess();

}  // namespace VodoZorezire
