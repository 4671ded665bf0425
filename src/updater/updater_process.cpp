// The updater program as a child process with its control channel.
#include "updater/updater_process.h"

#include <memory>

namespace VodoZorezire {

namespace {

std::unique_ptr<NetworkInteractive>& Channel() {
  static std::unique_ptr<NetworkInteractive> channel;
  return channel;
}

}  // namespace

platform::ChildProcess& UpdaterProcess() {
  static platform::ChildProcess process;
  return process;
}

NetworkInteractive* CurrentUpdaterChannel() { return Channel().get(); }

void CloseUpdaterChannel() {
  if (!Channel()) return;
  Channel()->CloseChannel();
  Channel().reset();
}

bool StartUpdaterProcess(const std::string& commandLine) {
  UpdaterProcess().Release();
  Channel() = std::make_unique<NetworkInteractive>();
  if (!Channel()->OpenChannel()) return false;
  const std::string line = commandLine + " -InteractivePort " + std::to_string(Channel()->Port());
  return UpdaterProcess().Start(line);
}

bool IsUpdaterRunning() {
  platform::ChildProcess& process = UpdaterProcess();
  if (!process.Started()) return false;
  // Our own child is reaped as soon as it has ended, so its identifier
  // cannot linger as a zombie or be taken by another process.
  if (process.Wait(0)) return false;
  return platform::ProcessExists(process.Id());
}

bool SendQuit() {
  NetworkInteractive* channel = CurrentUpdaterChannel();
  if (!channel) return false;
  return channel->Send("quit\n");
}

}  // namespace VodoZorezire
