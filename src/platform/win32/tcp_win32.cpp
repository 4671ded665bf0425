// TCP over Winsock.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstring>

#include "platform/tcp.h"

namespace platform {

namespace {

SOCKET AsSocket(intptr_t handle) { return static_cast<SOCKET>(handle); }

// Resolves host to its first IPv4 address.
bool ResolveIpv4(const std::string& host, sockaddr_in& out) {
  addrinfo hints = {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  // AF_INET limits the answers to IPv4, so the first one has the size of a sockaddr_in. Its port
  // is zero and is set by the caller.
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
  std::memcpy(&out, found->ai_addr, sizeof out);
  freeaddrinfo(found);
  return true;
}

// Whether the socket has something to read (for a listener: a connection
// to accept) within the limit.
bool WaitForInput(SOCKET s, unsigned milliseconds) {
  fd_set ready;
  FD_ZERO(&ready);
  FD_SET(s, &ready);
  // Splits milliseconds into seconds and microseconds: 1500 gives {1, 500000}. Winsock ignores
  // select's first argument. A timeout and an error both give false.
  timeval limit = {static_cast<long>(milliseconds / 1000), static_cast<long>((milliseconds % 1000) * 1000)};
  return select(0, &ready, nullptr, nullptr, &limit) > 0;
}

}  // namespace

// Lets the shared code test for -1 on every platform.
static_assert(static_cast<intptr_t>(INVALID_SOCKET) == -1, "the invalid handle is shared with POSIX");

void SocketTraits::Free(intptr_t handle) { closesocket(AsSocket(handle)); }

TcpSocket::ConnectResult TcpSocket::Connect(const std::string& host, uint16_t port) {
  Close();
  sockaddr_in address;
  // Unresolved is kept apart from Failed, so a caller can tell a bad host name from a refused or
  // unreachable port.
  if (!ResolveIpv4(host, address)) return ConnectResult::Unresolved;
  address.sin_port = htons(port);
  m_handle.Reset(static_cast<intptr_t>(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)));
  if (!Valid()) return ConnectResult::Failed;
  if (connect(AsSocket(m_handle.Get()), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
    return ConnectResult::Connected;
  // Closes the socket after a failed connect, so Valid is false again.
  Close();
  return ConnectResult::Failed;
}

bool TcpSocket::SendAll(const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    // send takes an int length, so a large buffer goes out in chunks of at most 1 GiB. A short
    // send is continued from where it stopped. A false result may come after part of the data has
    // been sent.
    const int chunk = size > 0x40000000 ? 0x40000000 : static_cast<int>(size);
    const int n = send(AsSocket(m_handle.Get()), bytes, chunk, 0);
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

long TcpSocket::Receive(void* buffer, size_t size) {
  // Reads at most 1 GiB in one call. The result is 0 when the peer has closed, or -1 on error,
  // which includes a timeout set by SetReceiveTimeout.
  const int chunk = size > 0x40000000 ? 0x40000000 : static_cast<int>(size);
  const int n = recv(AsSocket(m_handle.Get()), static_cast<char*>(buffer), chunk, 0);
  return n < 0 ? -1 : n;
}

bool TcpSocket::SetReceiveTimeout(unsigned milliseconds) {
  // Winsock takes this option as a DWORD of milliseconds rather than a timeval; 0 means wait
  // without limit.
  const DWORD limit = milliseconds;
  return setsockopt(AsSocket(m_handle.Get()), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit),
                    sizeof limit) == 0;
}

bool TcpSocket::WaitReadable(unsigned milliseconds) {
  const SOCKET s = AsSocket(m_handle.Get());
  return s != INVALID_SOCKET && WaitForInput(s, milliseconds);
}

bool TcpListener::ListenOnLoopback(uint16_t port) {
  Close();
  m_handle.Reset(static_cast<intptr_t>(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP)));
  if (!m_handle.Valid()) return false;
  const SOCKET s = AsSocket(m_handle.Get());
  // Nobody else may take over the port while we listen on it.
  BOOL exclusive = TRUE;
  setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&exclusive), sizeof exclusive);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose a free port; getsockname below reads back the one bound.
  address.sin_port = htons(port);
  int length = sizeof address;
  if (bind(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(s, 16) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    Close();
    return false;
  }
  // The port actually bound, which differs from the argument when that was 0.
  m_port = ntohs(address.sin_port);
  return true;
}

bool TcpListener::Accept(TcpSocket& peer, unsigned milliseconds) {
  const SOCKET s = AsSocket(m_handle.Get());
  // Accepts only after select reports a pending connection, so the call waits no longer than the
  // limit.
  if (s == INVALID_SOCKET || !WaitForInput(s, milliseconds)) return false;
  const SOCKET accepted = accept(s, nullptr, nullptr);
  if (accepted == INVALID_SOCKET) return false;
  peer = TcpSocket(static_cast<intptr_t>(accepted));
  return true;
}

void TcpListener::Close() {
  // Releases the socket and resets the port, so a closed listener reports port 0.
  m_handle.Reset();
  m_port = 0;
}

}  // namespace platform
