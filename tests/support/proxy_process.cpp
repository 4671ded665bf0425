/*
 * Runs the proxy program as a child process for the life of the object. The constructor writes a
 * configuration into the test's folder, forks, and runs the program in the foreground. It then
 * polls the port until the proxy accepts. The destructor terminates and reaps the child.
 */
#include "support/proxy_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/clock.h"
#include "platform/tcp.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"

namespace testing_support {

namespace {

constexpr const char* kProgram = "/usr/bin/tinyproxy";

bool Accepts(int port) {
  platform::TcpSocket socket;
  return socket.Connect("127.0.0.1", static_cast<uint16_t>(port)) == platform::TcpSocket::ConnectResult::Connected;
}

}  // namespace

bool ProxyProcess::Available() { return access(kProgram, X_OK) == 0; }

ProxyProcess::ProxyProcess(const std::string& dir) : dir_(dir) {
  if (!Available()) return;
  // A loopback port that was free a moment ago; the proxy is told to bind it.
  port_ = ClosedPort();
  const std::string config = dir_ + "/tinyproxy.conf";
  WriteFile(config, "Port " + std::to_string(port_) +
                        "\nListen 127.0.0.1\nTimeout 60\nMaxClients 50\nAllow 127.0.0.1\n"
                        "LogLevel Info\nLogFile \"" +
                        dir_ + "/tinyproxy.log\"\n");
  const pid_t child = fork();
  if (child == 0) {
    // Foreground (-d), so the test holds its process id.
    execl(kProgram, kProgram, "-d", "-c", config.c_str(), static_cast<char*>(nullptr));
    // Reached only when exec fails. _exit skips the parent's atexit handlers and stream flushes.
    _exit(127);
  }
  if (child < 0) return;
  pid_ = child;
  // Up to 500 tries 10 ms apart, about five seconds. On a timeout the child is killed and reaped,
  // and pid_ is reset so that started() reports false.
  for (int i = 0; i < 500 && !Accepts(port_); ++i) platform::SleepMs(10);
  if (!Accepts(port_)) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = 0;
  }
}

ProxyProcess::~ProxyProcess() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

std::string ProxyProcess::Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::string ProxyProcess::Log() const { return ReadFile(dir_ + "/tinyproxy.log"); }

}  // namespace testing_support
