// The control channel against real loopback sockets, and the command line
// the bridge builds.
#include <gtest/gtest.h>

#include <string>

#include "platform/clock.h"
#include "platform/network.h"
#include "platform/tcp.h"
#include "updater/interactive.h"
#include "updater/updater_bridge.h"
#include "updater/updater_process.h"

namespace {

using namespace VodoZorezire;

// Polls ReadLine until it answers or about two seconds have gone.
bool ReadLineSoon(NetworkInteractive& channel, std::string& line) {
  // 200 tries 10 ms apart make the two seconds.
  for (int i = 0; i < 200; ++i) {
    if (channel.ReadLine(line)) return true;
    platform::SleepMs(10);
  }
  return false;
}

TEST(UpdaterChannel, ListensOnLoopbackAndSplitsLinesAcrossReceives) {
  NetworkInteractive channel;
  // The channel listens on a port of 10000 or above, which the tests read back through Port().
  ASSERT_TRUE(channel.OpenChannel());
  ASSERT_GE(channel.Port(), 10000);
  std::string line;
  EXPECT_FALSE(channel.ReadLine(line)) << "nobody connected";
  EXPECT_FALSE(channel.Send("quit\n")) << "nobody to send to";

  // Not on any other local address: a connection from the machine's other
  // interfaces is refused. 127.0.0.2 is loopback too, but not the bound one.
  ASSERT_TRUE(platform::StartNetworking());
  platform::TcpSocket stranger;
  EXPECT_NE(stranger.Connect("127.0.0.2", channel.Port()), platform::TcpSocket::ConnectResult::Connected);

  platform::TcpSocket client;
  ASSERT_EQ(client.Connect("127.0.0.1", channel.Port()), platform::TcpSocket::ConnectResult::Connected);
  // These four bytes hold one complete line and the start of the next.
  ASSERT_TRUE(client.SendAll("ab\nc", 4));
  ASSERT_TRUE(ReadLineSoon(channel, line));
  // The newline ends the line and is not part of it.
  EXPECT_EQ(line, "ab");
  EXPECT_FALSE(channel.ReadLine(line)) << "'c' is not a line yet";
  // The "c" held from the first receive is joined to this one, so the line runs up to the "\n" and
  // keeps the "\r".
  ASSERT_TRUE(client.SendAll("d\r\n", 3));
  ASSERT_TRUE(ReadLineSoon(channel, line));
  EXPECT_EQ(line, "cd\r") << "a carriage return stays part of the line";
  channel.CloseChannel();
  platform::StopNetworking();
}

TEST(UpdaterChannel, QuitReachesAClientThatHasOnlyConnected) {
  EXPECT_FALSE(SendQuit()) << "no channel before any start";
  EXPECT_FALSE(IsUpdaterRunning()) << "no updater before any start";

  NetworkInteractive channel;
  ASSERT_TRUE(channel.OpenChannel());
  ASSERT_TRUE(platform::StartNetworking());
  platform::TcpSocket client;
  ASSERT_EQ(client.Connect("127.0.0.1", channel.Port()), platform::TcpSocket::ConnectResult::Connected);
  // Send takes the waiting connection itself; nobody called ReadLine.
  ASSERT_TRUE(channel.Send("quit\n"));
  // The five-second timeout ends the loop if the quit never arrives.
  ASSERT_TRUE(client.SetReceiveTimeout(5000));
  std::string received;
  char buffer[16];
  // TCP can deliver the five bytes in several pieces; a zero or negative result ends the loop
  // early.
  while (received.size() < 5) {
    const long got = client.Receive(buffer, sizeof buffer);
    if (got <= 0) break;
    received.append(buffer, static_cast<size_t>(got));
  }
  EXPECT_EQ(received, "quit\n");
  platform::StopNetworking();
}

TEST(UpdaterArguments, BuiltInTheirOrderFromTheSettings) {
  struct Case {
    const char* what;
    UpdaterSettings settings;
    bool built;
    const char* arguments;
  };
  // Each variant copies the defaults and changes only the fields its case is about.
  UpdaterSettings defaults;
  defaults.URL = "http://127.0.0.1:8080/output_inner/result_vkt.data";
  defaults.directory = "D:\\Games\\Tarvo";
  UpdaterSettings limited = defaults;
  limited.DownloadLimit = 300;
  limited.UploadLimit = 50;
  limited.DeleteDownloadInfo = false;
  UpdaterSettings trailing = defaults;
  // The doubled trailing backslash must be removed entirely, while the space stays inside the
  // quotes.
  trailing.directory = "D:\\My Games\\Tarvo\\\\";
  UpdaterSettings bare = defaults;
  // Without a '/' the URL cannot be split, so the build fails.
  bare.URL = "result_vkt.data";
  // Each URL is split at its last '/': ".../output_inner/result_vkt.data" becomes -HttpUrl
  // ".../output_inner" and -Torrent "result_vkt.data"; -DeleteDownloadInfo appears only when that
  // setting is true.
  const Case cases[] = {
      {"values at start", defaults, true,
       "-Dir \"D:\\Games\\Tarvo\" -HttpUrl http://127.0.0.1:8080/output_inner -Torrent result_vkt.data -Mode download "
       "-HttpThread 4 -P2PUploadThread 6 -P2PUploadListSize 12 -DownloadLimit 10000 -UploadLimit 10000 "
       "-Postfix tarvo -DeleteDownloadInfo"},
      {"limits on, no work-file removal", limited, true,
       "-Dir \"D:\\Games\\Tarvo\" -HttpUrl http://127.0.0.1:8080/output_inner -Torrent result_vkt.data -Mode download "
       "-HttpThread 4 -P2PUploadThread 6 -P2PUploadListSize 12 -DownloadLimit 300 -UploadLimit 50 -Postfix tarvo"},
      {"spaces kept in quotes, trailing backslashes dropped", trailing, true,
       "-Dir \"D:\\My Games\\Tarvo\" -HttpUrl http://127.0.0.1:8080/output_inner -Torrent result_vkt.data "
       "-Mode download -HttpThread 4 -P2PUploadThread 6 -P2PUploadListSize 12 -DownloadLimit 10000 "
       "-UploadLimit 10000 -Postfix tarvo -DeleteDownloadInfo"},
      {"URL without '/'", bare, false, ""},
  };
  for (const Case& c : cases) {
    // Starting from "stale" shows that the output is replaced on every call, and left empty when
    // the build fails.
    std::string arguments = "stale";
    EXPECT_EQ(BuildUpdaterArguments(c.settings, arguments), c.built) << c.what;
    EXPECT_EQ(arguments, c.arguments) << c.what;
  }
}

}  // namespace
