// TCP over BSD sockets on POSIX.
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/tcp.h"

namespace platform {

namespace {

// Resolves host to its first IPv4 address.
bool ResolveIpv4(const std::string& host, sockaddr_in& out) {
  // Asks only for IPv4 stream addresses. The port stays 0 in the result and the caller sets it.
  addrinfo hints = {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
  // Copies the first result only, so the resolver's order decides which address is used.
  std::memcpy(&out, found->ai_addr, sizeof out);
  ::freeaddrinfo(found);
  return true;
}

// Whether the socket has something to read (for a listener: a connection
// to accept) within the limit.
bool WaitForInput(intptr_t handle, unsigned milliseconds) {
  pollfd waiting = {static_cast<int>(handle), POLLIN, 0};
  int rc;
  do {
    // After EINTR the wait restarts with the full limit. A timeout (rc 0) or an error gives false.
    rc = ::poll(&waiting, 1, static_cast<int>(milliseconds));
  } while (rc < 0 && errno == EINTR);
  return rc > 0;
}

}  // namespace

void SocketTraits::Free(intptr_t handle) { ::close(static_cast<int>(handle)); }

TcpSocket::ConnectResult TcpSocket::Connect(const std::string& host, uint16_t port) {
  // Any earlier connection is closed first, even when resolving then fails.
  Close();
  sockaddr_in address;
  if (!ResolveIpv4(host, address)) return ConnectResult::Unresolved;
  // The resolved address carries port 0; the port goes in here in network byte order.
  address.sin_port = htons(port);
  // SOCK_CLOEXEC keeps the descriptor out of programs this process later runs through exec.
  m_handle.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
  if (!Valid()) return ConnectResult::Failed;
  int rc;
  do {
    rc = ::connect(static_cast<int>(m_handle.Get()), reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (rc != 0 && errno == EINTR);
  if (rc == 0) return ConnectResult::Connected;
  // On failure the socket is closed, so Valid() reports false afterwards.
  Close();
  return ConnectResult::Failed;
}

// Loops because send may take fewer bytes than asked. It returns false on an error or a zero
// return, possibly after part of the data has gone.
bool TcpSocket::SendAll(const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    // A peer that has gone must not end the process with SIGPIPE.
    const ssize_t n = ::send(static_cast<int>(m_handle.Get()), bytes, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

long TcpSocket::Receive(void* buffer, size_t size) {
  ssize_t n;
  do {
    n = ::recv(static_cast<int>(m_handle.Get()), buffer, size, 0);
  } while (n < 0 && errno == EINTR);
  // 0 means the peer closed the connection. -1 covers errors, including the timeout set by
  // SetReceiveTimeout.
  return n < 0 ? -1 : static_cast<long>(n);
}

bool TcpSocket::SetReceiveTimeout(unsigned milliseconds) {
  timeval limit = {};
  // Example: 2500 ms becomes 2 s and 500000 µs. A limit of 0 means no timeout for SO_RCVTIMEO.
  limit.tv_sec = static_cast<time_t>(milliseconds / 1000);
  limit.tv_usec = static_cast<suseconds_t>((milliseconds % 1000) * 1000);
  return ::setsockopt(static_cast<int>(m_handle.Get()), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit) == 0;
}

// False on a timeout or when the socket is closed.
bool TcpSocket::WaitReadable(unsigned milliseconds) { return Valid() && WaitForInput(m_handle.Get(), milliseconds); }

bool TcpListener::ListenOnLoopback(uint16_t port) {
  Close();
  m_handle.Reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP));
  if (!m_handle.Valid()) return false;
  const int fd = static_cast<int>(m_handle.Get());
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  socklen_t length = sizeof address;
  // Up to 16 pending connections may queue. Any failing step closes the socket, so no half-set-up
  // listener remains.
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    Close();
    return false;
  }
  // m_port holds the port actually bound, including when the caller asked for 0.
  m_port = ntohs(address.sin_port);
  return true;
}

bool TcpListener::Accept(TcpSocket& peer, unsigned milliseconds) {
  // Waiting first means the caller's limit bounds the wait for a connection. The accepted
  // descriptor also gets SOCK_CLOEXEC.
  if (!m_handle.Valid() || !WaitForInput(m_handle.Get(), milliseconds)) return false;
  const int fd = ::accept4(static_cast<int>(m_handle.Get()), nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return false;
  peer = TcpSocket(fd);
  return true;
}

void TcpListener::Close() {
  m_handle.Reset();
  // Reset so that a closed listener reports port 0.
  m_port = 0;
}

}  // namespace platform
