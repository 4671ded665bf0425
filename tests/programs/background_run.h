// tarvo-get run in the background as a process of its own (POSIX), so that
// a test can signal it at a moment of its choosing.
#pragma once

#ifndef _WIN32
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/files.h"
#include "program_runner.h"
#include "release_fixture.h"
#include "support/temp_dir.h"

namespace testing_support {

// tarvo-get started in the background, its pid known, so that the test can
// press Ctrl-C (SIGINT) at it.
class BackgroundRun {
 public:
  BackgroundRun(const std::vector<std::string>& args, const std::string& scratch)
      : m_pidFile(scratch + "/bg.pid"), m_out(scratch + "/bg.out"), m_err(scratch + "/bg.err") {
    // An earlier run's pid must not pass for this one's (a signal to it
    // would reach nobody).
    for (const std::string* path : {&m_pidFile, &m_out, &m_err}) platform::DeleteFileAt(*path);
    const std::string command =
        "echo $$ > " + QuoteArgument(m_pidFile) + "; exec " + CommandLine(TARVO_GET_PATH, args, m_out, m_err);
    m_thread = std::thread([this, command] { m_status = ExitCodeOf(std::system(command.c_str())); });
  }
  ~BackgroundRun() {
    if (m_thread.joinable()) m_thread.join();
  }
  // Waits up to 20 s for the condition, looking often: a verify can pass the
  // moment a test waits for within a few milliseconds.
  template <typename F>
  bool WaitFor(F condition) {
    for (int i = 0; i < 4000; ++i) {
      if (condition()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  void Interrupt() { Signal(SIGINT); }
  void Signal(int signal) {
    pid_t pid = 0;
    WaitFor([&] { return (pid = static_cast<pid_t>(std::atol(ReadFile(m_pidFile).c_str()))) > 0; });
    ASSERT_GT(pid, 0);
    ::kill(pid, signal);
  }
  int Wait() {
    m_thread.join();
    return m_status;
  }
  std::string Out() const { return ReadFile(m_out); }
  std::string Err() const { return ReadFile(m_err); }

 private:
  std::string m_pidFile, m_out, m_err;
  int m_status = -1;
  std::thread m_thread;
};

}  // namespace testing_support
#endif
