// Plain IPv4 TCP connections: a client that resolves a host name and
// connects, and a listener on the loopback address. Start the socket layer
// first (StartNetworking in platform/network.h); Winsock needs it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/scoped_handle.h"

namespace platform {

// A SOCKET on Windows, a descriptor on POSIX; each closes it its own way.
struct SocketTraits {
  static intptr_t InvalidValue() { return -1; }
  static void Free(intptr_t handle);
};
using SocketHandle = ScopedHandle<intptr_t, SocketTraits>;

class TcpSocket {
 public:
  enum class ConnectResult { Connected, Unresolved, Failed };

  TcpSocket() = default;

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
  bool Valid() const { return m_handle.Valid(); }
  void Close() { m_handle.Reset(); }

 private:
  friend class TcpListener;
  explicit TcpSocket(intptr_t handle) : m_handle(handle) {}
  SocketHandle m_handle;
};

class TcpListener {
 public:
  TcpListener() = default;
  TcpListener(const TcpListener&) = delete;
  TcpListener& operator=(const TcpListener&) = delete;

  // Listens on 127.0.0.1 at the port, or at a free one when it is 0.
  bool ListenOnLoopback(uint16_t port = 0);
  uint16_t Port() const { return m_port; }
  // Waits up to the limit for a peer; false on time-out or error.
  bool Accept(TcpSocket& peer, unsigned milliseconds);
  void Close();

 private:
  SocketHandle m_handle;
  uint16_t m_port = 0;
};

}  // namespace platform
