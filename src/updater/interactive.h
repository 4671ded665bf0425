// The line channel to the updater program: we listen, it connects back and
// reads commands, one text line each, ending in a line feed.
#pragma once

#include <cstdint>
#include <string>

#include "platform/tcp.h"

namespace VodoZorezire {

class IInteractive {
 public:
  virtual ~IInteractive() = default;
  virtual bool OpenChannel() = 0;
  // One received line without its line feed, when a whole one is there.
  virtual bool ReadLine(std::string& line) = 0;
  // Writes the text as it is; the caller adds the line feed.
  virtual bool Send(const std::string& text) = 0;
  virtual void CloseChannel() = 0;
};

// The channel over TCP. It listens on 127.0.0.1 only: a channel that takes
// "quit" from anyone on the network would be a door left open. Sockets are
// polled, never waited on.
class NetworkInteractive : public IInteractive {
 public:
  // Random ports tried before the channel gives up.
  static constexpr int kBindAttempts = 64;

  NetworkInteractive() = default;
  ~NetworkInteractive() override;
  NetworkInteractive(const NetworkInteractive&) = delete;
  NetworkInteractive& operator=(const NetworkInteractive&) = delete;

  bool OpenChannel() override;
  bool ReadLine(std::string& line) override;
  bool Send(const std::string& text) override;
  void CloseChannel() override;

  uint16_t Port() const { return m_port; }
  bool Connected() const { return m_connection.Valid(); }

 private:
  // Takes a connection that waits on the listener, if there is one.
  void AcceptPending();
  void ReceiveAvailable();

  platform::TcpListener m_listener;
  platform::TcpSocket m_connection;
  uint16_t m_port = 0;
  std::string m_received;
  bool m_networking = false;
};

}  // namespace VodoZorezire
