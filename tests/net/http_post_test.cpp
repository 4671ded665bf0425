// Posting a body against a real HTTP server on 127.0.0.1: what arrives, the
// status handed back, and the TLS set-up every transfer of the program has.
#include "net/http_post.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/files.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"

using namespace VodoZorezire;
using testing_support::ClosedPort;
using testing_support::Fault;
using testing_support::HeaderOf;
using testing_support::RequestRecord;
using testing_support::TempDir;
using testing_support::TestHttpServer;

namespace {

// The body goes out whole, a NUL byte inside it too, with the caller's header
// lines; the answer's status comes back, 0 when there was none.
TEST(PostBody, SendsTheBodyAndHeadersAndReturnsTheStatus) {
  TempDir root;
  TestHttpServer server(root.path());
  ASSERT_TRUE(server.started());
  server.SetFault("/topic", Fault::WithStatus(200, "{\"offsets\":[]}"));
  server.SetFault("/busy", Fault::WithStatus(503));
  server.SetFault("/silent", Fault::Silence());
  const uint16_t closed = ClosedPort();
  ASSERT_NE(closed, 0);
  const std::string body = std::string("{\"records\":[\"a") + '\0' + "b\"]}";
  struct Case {
    const char* name;
    std::string url;
    int32_t status;
    size_t requests;  // how many reached the server
  };
  const Case cases[] = {
      {"answered", server.Url("/topic"), 200, 1},
      {"server error", server.Url("/busy"), 503, 1},
      {"server that never answers", server.Url("/silent"), 0, 1},
      {"nobody listening", "http://127.0.0.1:" + std::to_string(closed) + "/topic", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    server.ClearRequests();
    EXPECT_EQ(PostBody(c.url, body, {"Content-Type:application/json;charset=UTF-8", "Connection:close"}, 1), c.status);
    const std::vector<RequestRecord> requests = server.Requests();
    ASSERT_EQ(requests.size(), c.requests);
    if (requests.empty()) continue;
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_TRUE(requests[0].body == body) << requests[0].body.size() << " bytes arrived";
    EXPECT_EQ(HeaderOf(requests[0], "Content-Type"), "application/json;charset=UTF-8");
    EXPECT_EQ(HeaderOf(requests[0], "Connection"), "close");
  }
}

// HTTPS checks the server as every transfer does: a CA bundle named in
// TARVO_CA_BUNDLE is trusted, an unknown CA or another host's certificate is
// refused before the body is sent.
TEST(PostBody, VerifiesTheServerLikeEveryTransfer) {
  if (!TestHttpServer::TlsAvailable()) GTEST_SKIP() << "the test server has no TLS in this build";
  TempDir dir;
  ASSERT_TRUE(platform::CreateDirectoryOne(dir / "www"));
  ASSERT_TRUE(platform::CreateDirectoryOne(dir / "right"));
  ASSERT_TRUE(platform::CreateDirectoryOne(dir / "wrong"));
  testing_support::TestCertificates right, wrongName;
  ASSERT_TRUE(testing_support::MakeTestCertificates(dir / "right", "127.0.0.1", right));
  ASSERT_TRUE(testing_support::MakeTestCertificates(dir / "wrong", "localhost", wrongName));
  struct Case {
    const char* name;
    const testing_support::TestCertificates* server;
    bool trustCa;
    int32_t status;
  };
  const Case cases[] = {
      {"unknown CA", &right, false, 0},
      {"trusted CA", &right, true, 200},
      {"certificate for another name", &wrongName, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestHttpServer server(dir / "www", c.server->certPath, c.server->keyPath);
    ASSERT_TRUE(server.started());
    server.SetFault("/topic", Fault::WithStatus(200));
    platform::SetEnvironmentValue("TARVO_CA_BUNDLE", c.trustCa ? c.server->caPath : "");
    EXPECT_EQ(PostBody(server.Url("/topic"), "{}", {}, 5), c.status);
    EXPECT_EQ(server.Requests().size(), c.status == 200 ? 1u : 0u);
  }
  platform::SetEnvironmentValue("TARVO_CA_BUNDLE", "");
}

}  // namespace
