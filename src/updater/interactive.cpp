// The line channel to the updater program.
#include "updater/interactive.h"

#include <ctime>
#include <random>

#include "platform/network.h"

namespace VodoZorezire {

namespace {

constexpr int kLowestPort = 10000;
constexpr int kPortSpan = 55536;
constexpr size_t kReceiveChunk = 1024;

}  // namespace

NetworkInteractive::~NetworkInteractive() {
  CloseChannel();
  m_received.clear();
}

bool NetworkInteractive::OpenChannel() {
  if (!platform::StartNetworking()) return false;
  m_networking = true;
  // Random ports from a wide range, a bounded number of times: when even
  // the socket cannot be made, every attempt fails and the channel with it.
  std::minstd_rand draw(static_cast<unsigned>(std::time(nullptr)));
  for (int attempt = 0; attempt < kBindAttempts; ++attempt) {
    const auto port = static_cast<uint16_t>(draw() % kPortSpan + kLowestPort);
    if (m_listener.ListenOnLoopback(port)) {
      m_port = m_listener.Port();
      return true;
    }
  }
  CloseChannel();
  return false;
}

void NetworkInteractive::AcceptPending() {
  if (m_connection.Valid()) return;
  platform::TcpSocket peer;
  if (m_listener.Accept(peer, 0)) m_connection = std::move(peer);
}

void NetworkInteractive::ReceiveAvailable() {
  if (!m_connection.WaitReadable(0)) return;
  char buffer[kReceiveChunk];
  const long got = m_connection.Receive(buffer, sizeof buffer);
  if (got > 0) m_received.append(buffer, static_cast<size_t>(got));
}

bool NetworkInteractive::ReadLine(std::string& line) {
  AcceptPending();
  if (!m_connection.Valid()) return false;
  ReceiveAvailable();
  const size_t end = m_received.find('\n');
  if (end == std::string::npos) return false;
  line = m_received.substr(0, end);
  m_received.erase(0, end + 1);
  return true;
}

bool NetworkInteractive::Send(const std::string& text) {
  // The updater's connection waits on the listener until someone takes it;
  // without this nothing would ever reach the updater.
  AcceptPending();
  if (!m_connection.Valid()) return false;
  return m_connection.SendAll(text.data(), text.size());
}

void NetworkInteractive::CloseChannel() {
  m_listener.Close();
  m_connection.Close();
  if (m_networking) platform::StopNetworking();
  m_networking = false;
}

}  // namespace VodoZorezire
