// Plain IPv4 TCP connections: a client that resolves a host name and
// connects, and a listener on the loopback address. Start the socket layer
// first (StartNetworking in platform/network.h); Winsock needs it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

class TcpSocket {
 public:
  enum class ConnectResult { Connected, Unresolved, Failed };

  TcpSocket() = default;
  ~TcpSocket();
  TcpSocket(TcpSocket&& other) noexcept;
  TcpSocket& operator=(TcpSocket&& other) noexcept;
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;

  // Resolves host (a name or a dotted address) to its IPv4 addresses and
  // connects to the first one.
  ConnectResult Connect(const std::string& host, uint16_t port);
  // Sends every byte (one send call unless the system takes less at once).
  bool SendAll(const void* data, size_t size);
  // The number of bytes received, 0 once the peer has closed, -1 on error.
  long Receive(void* buffer, size_t size);
  // Receives fail instead of waiting longer than this (0: wait forever).
  bool SetReceiveTimeout(unsigned milliseconds);
  // Whether a receive would not block (data waits, or the peer has closed),
  // waiting up to the limit; 0 only looks.
  bool WaitReadable(unsigned milliseconds);
  bool Valid() const { return handle_ != kInvalid; }
  void Close();

 private:
  friend class TcpListener;
  static constexpr intptr_t kInvalid = -1;
  explicit TcpSocket(intptr_t handle) : handle_(handle) {}
  intptr_t handle_ = kInvalid;  // a SOCKET on Windows, a descriptor on POSIX
};

class TcpListener {
 public:
  TcpListener() = default;
  ~TcpListener();
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  // Listens on 127.0.0.1 at the port, or at a free one when it is 0.
  bool ListenOnLoopback(uint16_t port = 0);
  uint16_t Port() const { return port_; }
  // Waits up to the limit for a peer; false on time-out or error.
  bool Accept(TcpSocket& peer, unsigned milliseconds);
  void Close();

 private:
  intptr_t handle_ = TcpSocket::kInvalid;
  uint16_t port_ = 0;
};

}  // namespace platform
