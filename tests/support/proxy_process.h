// A real HTTP proxy (Debian's tinyproxy) started by a test on a free port of
// 127.0.0.1, with its own configuration and log in a folder of the test's.
// It serves plain requests and CONNECT tunnels to any port; its log names
// every request it took. POSIX only.
#pragma once

#include <string>

namespace testing_support {

class ProxyProcess {
 public:
  // Starts the proxy with its files under dir; check started().
  explicit ProxyProcess(const std::string& dir);
  // Stops the proxy it started (by its process id).
  ~ProxyProcess();
  ProxyProcess(const ProxyProcess&) = delete;
  ProxyProcess& operator=(const ProxyProcess&) = delete;

  // Whether the proxy program is installed at all.
  static bool Available();
  bool started() const { return pid_ > 0; }
  int port() const { return port_; }
  // "http://127.0.0.1:<port>"
  std::string Url() const;
  // The log so far.
  std::string Log() const;

 private:
  std::string dir_;
  int port_ = 0;
  int pid_ = 0;
};

}  // namespace testing_support
