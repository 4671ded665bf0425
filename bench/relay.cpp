// An emulated wide-area link between download clients and a local server:
// a TCP relay on 127.0.0.1 that delays the data a fixed time in each
// direction and caps each direction's bandwidth, shared by every connection
// as on one real link. Linux only (the kernel's netem is not available on
// the machines the benchmark runs on).
//
//   bench_relay LISTEN_PORT UPSTREAM_PORT [DELAY_MS=20] [MBITS=200]
//
// Prints "ready <port>" once it listens (port 0 picks a free one).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// One direction of the link: bytes are sent one after the other at the
// link's rate, then travel for the delay.
class Link {
 public:
  static constexpr std::chrono::milliseconds kMaxBacklog{10};

  Link(double bytesPerSecond, std::chrono::microseconds delay) : m_rate(bytesPerSecond), m_delay(delay) {}

  // When a chunk read now arrives at the far end. The link's queue holds at
  // most kMaxBacklog of sending time; a sender that finds it full waits, so
  // the queue adds little delay and pushes back on the senders instead.
  Clock::time_point Schedule(size_t bytes) {
    for (;;) {
      Clock::duration wait;
      {
        std::lock_guard<std::mutex> hold(m_lock);
        const Clock::time_point now = Clock::now();
        if (m_free < now) m_free = now;
        wait = m_free - now - kMaxBacklog;
        if (wait <= Clock::duration::zero()) {
          m_free += std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(bytes / m_rate));
          return m_free + m_delay;
        }
      }
      std::this_thread::sleep_for(wait);
    }
  }

 private:
  std::mutex m_lock;
  double m_rate;
  std::chrono::microseconds m_delay;
  Clock::time_point m_free = Clock::now();
};

struct Chunk {
  Clock::time_point due;
  std::vector<char> data;  // empty: the sender closed its side
};

// One direction of one connection: a reader that stamps what it reads and
// a writer that hands it on when it is due. The queue is bounded, so a slow
// link pushes back on the sender as TCP would.
class Pipe {
 public:
  static constexpr size_t kChunk = 16384;
  // Room for what one connection may have in flight: well above the link's
  // bandwidth-delay product (25 MB/s x 20 ms), like a TCP window.
  static constexpr size_t kMaxQueued = 4 * 1024 * 1024;

  Pipe(int from, int to, Link& link) : m_from(from), m_to(to), m_link(link) {}

  void Read() {
    for (;;) {
      std::vector<char> data(kChunk);
      const ssize_t got = ::recv(m_from, data.data(), data.size(), 0);
      if (got <= 0) break;
      data.resize(static_cast<size_t>(got));
      const Clock::time_point due = m_link.Schedule(data.size());
      std::unique_lock<std::mutex> hold(m_lock);
      m_space.wait(hold, [&] { return m_queued < kMaxQueued || m_broken; });
      if (m_broken) return;
      m_queued += data.size();
      m_chunks.push_back({due, std::move(data)});
      m_ready.notify_one();
    }
    std::lock_guard<std::mutex> hold(m_lock);
    m_chunks.push_back({Clock::now() + std::chrono::milliseconds(0), {}});
    m_ready.notify_one();
  }

  // False when the far side failed.
  bool Write() {
    for (;;) {
      Chunk chunk;
      {
        std::unique_lock<std::mutex> hold(m_lock);
        m_ready.wait(hold, [&] { return !m_chunks.empty() || m_broken; });
        if (m_chunks.empty()) return false;
        chunk = std::move(m_chunks.front());
        m_chunks.pop_front();
        m_queued -= chunk.data.size();
        m_space.notify_one();
      }
      if (chunk.data.empty()) {
        ::shutdown(m_to, SHUT_WR);
        return true;
      }
      std::this_thread::sleep_until(chunk.due);
      size_t sent = 0;
      while (sent < chunk.data.size()) {
        const ssize_t n = ::send(m_to, chunk.data.data() + sent, chunk.data.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) {
          Break();
          return false;
        }
        sent += static_cast<size_t>(n);
      }
    }
  }

  void Break() {
    std::lock_guard<std::mutex> hold(m_lock);
    m_broken = true;
    m_space.notify_all();
    m_ready.notify_all();
  }

 private:
  int m_from, m_to;
  Link& m_link;
  std::mutex m_lock;
  std::condition_variable m_ready, m_space;
  std::deque<Chunk> m_chunks;
  size_t m_queued = 0;
  bool m_broken = false;
};

int Connect(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void Serve(int client, int upstreamPort, Link& down, Link& up) {
  const int server = Connect(upstreamPort);
  if (server < 0) {
    ::close(client);
    return;
  }
  int one = 1;
  ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  ::setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  auto request = std::make_shared<Pipe>(client, server, up);
  auto answer = std::make_shared<Pipe>(server, client, down);
  std::thread requestReader([request] { request->Read(); });
  std::thread answerReader([answer] { answer->Read(); });
  std::thread requestWriter([=] {
    if (!request->Write()) {
      ::shutdown(client, SHUT_RDWR);
      ::shutdown(server, SHUT_RDWR);
    }
  });
  if (!answer->Write()) {
    ::shutdown(client, SHUT_RDWR);
    ::shutdown(server, SHUT_RDWR);
  }
  // The answer side is done: the client has all it will get.
  ::shutdown(client, SHUT_RDWR);
  ::shutdown(server, SHUT_RDWR);
  request->Break();
  answer->Break();
  requestReader.join();
  answerReader.join();
  requestWriter.join();
  ::close(client);
  ::close(server);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_relay LISTEN_PORT UPSTREAM_PORT [DELAY_MS=20] [MBITS=200]\n");
    return 2;
  }
  const int listenPort = std::atoi(argv[1]);
  const int upstreamPort = std::atoi(argv[2]);
  const int delayMs = argc > 3 ? std::atoi(argv[3]) : 20;
  const double mbits = argc > 4 ? std::atof(argv[4]) : 200;
  ::signal(SIGPIPE, SIG_IGN);

  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(listenPort));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listener, 128) != 0) {
    std::perror("bench_relay: listen");
    return 1;
  }
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  std::printf("ready %d\n", ntohs(address.sin_port));
  std::fflush(stdout);

  const double bytesPerSecond = mbits * 1e6 / 8;
  Link down(bytesPerSecond, std::chrono::milliseconds(delayMs));
  Link up(bytesPerSecond, std::chrono::milliseconds(delayMs));
  for (;;) {
    const int client = ::accept(listener, nullptr, nullptr);
    if (client < 0) continue;
    std::thread([=, &down, &up] { Serve(client, upstreamPort, down, up); }).detach();
  }
}
