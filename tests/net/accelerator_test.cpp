// The accelerator route against the real stand-in library, which this test
// program carries as resource 210, and two real HTTP servers on 127.0.0.1:
// the download server ("origin") and the peer cache the library sends
// transfers to ("mirror", named by TARVO_ACCELERATOR_MIRROR).
#include "net/accelerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "run/download_context.h"
#include "platform/directories.h"
#include "platform/directory_list.h"
#include "platform/dynamic_library.h"
#include "platform/embedded_resource.h"
#include "platform/files.h"
#include "support/download_context_probe.h"
#include "support/download_log.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"
#include "support/test_release.h"

using namespace VodoZorezire;
using testing_support::Fault;
using testing_support::ReadFile;
using testing_support::SetEnvironment;
using testing_support::TempDir;
using testing_support::TestHttpServer;
using testing_support::WriteFile;

namespace {

#ifdef _WIN32
constexpr const char* kTempVariable = "TMP";
#else
constexpr const char* kTempVariable = "TMPDIR";
#endif
constexpr const char* kMirrorVariable = "TARVO_ACCELERATOR_MIRROR";
constexpr const char* kInitVariable = "TARVO_ACCELERATOR_INIT_RESULT";

const std::string& Content() {
  static const std::string content = testing_support::RandomBytes(300000 + 17, 21);
  return content;
}

// A log as written on every platform: Windows writes it in text mode, with
// "\r\n" line ends.
std::string ReadLog(const std::string& path) {
  std::string text = ReadFile(path);
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
  return out;
}

size_t CountOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// True when the texts occur in this order.
bool InOrder(const std::string& text, const std::vector<std::string>& parts) {
  size_t at = 0;
  for (const std::string& part : parts) {
    at = text.find(part, at);
    if (at == std::string::npos) return false;
    at += part.size();
  }
  return true;
}

std::vector<std::string> LibraryFolders(const std::string& dir) {
  std::vector<std::string> names, found;
  platform::ListDirectory(dir, &names);
  for (const std::string& name : names)
    if (name.compare(0, 3, "nsh") == 0) found.push_back(name);
  return found;
}

// A folder under base deep enough that "nsh_" + name + separator + 20
// characters reach 260, and still short enough for a unique file name.
std::string DeepFolder(const std::string& base) {
  std::string dir = base;
  while (dir.size() < 230) {
    dir += "/" + std::string(std::min<size_t>(40, 230 - dir.size()), 'd');
    if (!platform::CreateDirectoryOne(dir)) return std::string();
  }
  return dir;
}

std::atomic<int> g_progressCalls{0};
int CountProgress(void*, double, double, double, double) {
  ++g_progressCalls;
  return 0;
}

// Each test gets its own temporary directory (where the library is written
// out), an origin and a mirror serving the same file, and an open log.
class AcceleratorTest : public ::testing::Test {
 protected:
  AcceleratorTest()
      : temp_(dir_ / "tmp"),
        origin_(dir_ / "origin"),
        mirror_(dir_ / "mirror"),
        originServer_(origin_),
        mirrorServer_(mirror_) {}

  void SetUp() override {
    for (const std::string& d : {temp_, origin_, origin_ + "/files", mirror_, mirror_ + "/files"})
      ASSERT_TRUE(platform::CreateDirectoryOne(d));
    WriteFile(origin_ + "/files/a.bin", Content());
    WriteFile(mirror_ + "/files/a.bin", Content());
    ASSERT_TRUE(originServer_.started());
    ASSERT_TRUE(mirrorServer_.started());
    const char* saved = std::getenv(kTempVariable);
    savedTemp_ = saved ? saved : "";
    SetEnvironment(kTempVariable, temp_);
    SetEnvironment(kMirrorVariable, mirrorServer_.Url(""));
    OpenLog(dir_.path(), "accelerator");
    Route(1);
  }

  void Route(int32_t mode) {
    DownloadConfig config;
    config.routingMode = mode;
    context_.Configure(config);
  }

  void TearDown() override {
    CloseLog();
    SetEnvironment(kTempVariable, savedTemp_);
    SetEnvironment(kMirrorVariable, "");
    SetEnvironment(kInitVariable, "");
  }

  std::string Log() const { return ReadLog(CurrentLogPath()); }

  bool Fetch(const std::string& target, ProgressCallback callback = nullptr, uint64_t resumeOffset = 0) {
    FetchRequest request;
    request.context = &context_;
    request.url = url_;
    request.target = target;
    request.progress = callback;
    request.tag = 3;
    request.resumeOffset = resumeOffset;
    return FetchURLRouted(request);
  }

  TempDir dir_;
  std::string temp_, origin_, mirror_;
  TestHttpServer originServer_, mirrorServer_;
  std::string savedTemp_;
  CDownloadContext context_;
  std::string url_ = originServer_.Url("/files/a.bin");
};

TEST_F(AcceleratorTest, LibraryIsWrittenOutAndLoadedOncePerContext) {
  CloseLog();
  {
    CDownloadContext context;  // the default guard: the real library
    for (int run = 0; run < 2; ++run) {
      // Package type 5 runs nothing after the preparation.
      ASSERT_TRUE(context.StartDownload(ConfigAt(dir_ / "game", 5)));
      ASSERT_TRUE(context.MainThread().Wait(10000));
    }
    EXPECT_EQ(DownloadContextProbe::GuardCount(context), 1u);

    const std::vector<std::string> folders = LibraryFolders(temp_);
    ASSERT_EQ(folders.size(), 1u);
    const std::string& name = folders[0];
    EXPECT_EQ(name.compare(0, 4, "nsh_"), 0);
    EXPECT_GE(name.size(), 4u + 8u);
    EXPECT_LE(name.size(), 4u + 12u);
    const void* data = nullptr;
    size_t size = 0;
    ASSERT_TRUE(platform::LoadEmbeddedResource(210, "Program", &data, &size));
    EXPECT_EQ(ReadFile(temp_ + "/" + name + "/dllXYVodSDK.dll"), std::string(static_cast<const char*>(data), size));

    char out[kRewriteBufferSize] = {};
    EXPECT_EQ(RewriteURL(url_, out), 0);
  }
  // The context's teardown released it and removed the copy.
  char out[kRewriteBufferSize] = {};
  EXPECT_EQ(RewriteURL(url_, out), kRewriteNotLoaded);
  EXPECT_TRUE(LibraryFolders(temp_).empty());

  std::string logs;
  std::vector<std::string> names;
  ASSERT_TRUE(platform::ListDirectory(dir_ / "game/DL/Logs", &names));
  for (const std::string& n : names) logs += ReadLog(dir_ / ("game/DL/Logs/" + n));
  EXPECT_EQ(CountOf(logs, "Start to initialize XunLei SDK.\n"), 1u);
  EXPECT_EQ(CountOf(logs, "XunLei Initialization done.\n"), 1u);
}

TEST_F(AcceleratorTest, EarlierCopiesAreRemovedUnlessInUse) {
  const void* data = nullptr;
  size_t size = 0;
  ASSERT_TRUE(platform::LoadEmbeddedResource(210, "Program", &data, &size));
  const std::string library(static_cast<const char*>(data), size);
  // Left by earlier processes: a copy nothing uses, a copy a running process
  // has loaded, and a folder that only shares the prefix.
  for (const char* folder : {"nsh_stale", "nsh_busy", "nsh_other"})
    ASSERT_TRUE(platform::CreateDirectoryOne(temp_ + "/" + folder));
  WriteFile(temp_ + "/nsh_stale/dllXYVodSDK.dll", library);
  const std::string busyPath = temp_ + "/nsh_busy/dllXYVodSDK.dll";
  WriteFile(busyPath, library);
  WriteFile(temp_ + "/nsh_other/notes.txt", "not ours");
#ifndef _WIN32
  // A loaded shared object could be deleted here: the mark says it is in use.
  platform::LibraryFileInUse busyMark(busyPath);
#endif
  platform::LibraryHandle busy = platform::LoadDynamicLibrary(busyPath);
  ASSERT_NE(busy, nullptr);
  {
    XunLeiSDKGuard guard(210, false);
    // The busy copy, the other folder and the guard's own copy.
    const std::vector<std::string> folders = LibraryFolders(temp_);
    EXPECT_EQ(folders.size(), 3u);
    for (const char* name : {"nsh_busy", "nsh_other"})
      EXPECT_EQ(std::count(folders.begin(), folders.end(), name), 1) << name;
    EXPECT_EQ(std::count(folders.begin(), folders.end(), "nsh_stale"), 0);
    EXPECT_EQ(ReadFile(busyPath), library);
    EXPECT_EQ(ReadFile(temp_ + "/nsh_other/notes.txt"), "not ours");
    char out[kRewriteBufferSize] = {};
    EXPECT_EQ(RewriteURL(url_, out), 0);
  }
  platform::FreeDynamicLibrary(busy);
}

TEST_F(AcceleratorTest, RewriteResultCodes) {
  char out[kRewriteBufferSize] = {};
  EXPECT_EQ(RewriteURL(url_, out), kRewriteNotLoaded);

  XunLeiSDKGuard guard(210, false);
  const std::string mirror = mirrorServer_.Url("");
  struct Case {
    std::string source;
    int expected;  // 0, or -1 for any failure code
    std::string rewritten;
  };
  const std::string longPath(1100, 'x');
  const Case cases[] = {
      {"http://origin.test:8080/files/a b%20c.bin", 0, mirror + "/files/a b%20c.bin"},
      // The marker is appended even after a query; the library takes it off again.
      {"http://origin.test/files/a.bin?v=3", 0, mirror + "/files/a.bin?v=3"},
      // Already marked: passed on unchanged, not marked twice.
      {"http://origin.test/files/a.bin?xyop=download", 0, mirror + "/files/a.bin"},
      {"https://origin.test", 0, mirror + "/"},
      {"ftp://origin.test/files/a.bin", -1, ""},
      {"http://origin.test/" + longPath, -1, ""},  // does not fit the buffer
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source.substr(0, 80));
    char buffer[kRewriteBufferSize] = {};
    const int code = RewriteURL(c.source, buffer);
    if (c.expected == 0) {
      EXPECT_EQ(code, 0);
      EXPECT_EQ(std::string(buffer), c.rewritten);
    } else {
      EXPECT_NE(code, 0);
    }
  }

  SetEnvironment(kMirrorVariable, "");
  EXPECT_NE(RewriteURL(url_, out), 0);
}

TEST_F(AcceleratorTest, MirrorRouteServesTheTransferWithTheCallersArguments) {
  XunLeiSDKGuard guard(210, false);
  // A partial file from an earlier attempt: the mirror must be asked for the rest.
  const std::string target = dir_ / "out/files/a.bin";
  ASSERT_TRUE(platform::CreateDirectoryOne(dir_ / "out"));
  ASSERT_TRUE(platform::CreateDirectoryOne(dir_ / "out/files"));
  WriteFile(target + ".tmp", Content().substr(0, 1000));
  g_progressCalls = 0;

  ASSERT_TRUE(Fetch(target, &CountProgress, 1000));
  EXPECT_EQ(ReadFile(target), Content());
  EXPECT_GT(g_progressCalls.load(), 0);
  const auto seen = mirrorServer_.RequestsFor("/files/a.bin");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].range, "bytes=1000-");
  EXPECT_TRUE(originServer_.Requests().empty());
  const std::string log = Log();
  EXPECT_TRUE(InOrder(log, {"REVURE::FetchURLByXunLeiSDK: " + url_ + "\n", "REVURE::FetchURLByXunLeiSDK result: 1\n"}));
  EXPECT_EQ(log.find("FetchURLByCDN"), std::string::npos);
}

TEST_F(AcceleratorTest, FailedAcceleratedTransferIsRepeatedDirectly) {
  XunLeiSDKGuard guard(210, false);
  struct Case {
    const char* name;
    bool mirrorDown;           // nothing listens
    bool mirrorNotFound;       // answers 404
    uint64_t mirrorDropAfter;  // breaks off after this many body bytes
    bool originNotFound;
    uint64_t resumeFrom;
    bool expected;
    size_t originRequests;
    const char* originRange;  // what the direct attempt asked for
  };
  const Case cases[] = {
      {"mirror answers 404", false, true, 0, false, 0, true, 1, ""},
      {"mirror down", true, false, 0, false, 0, true, 1, ""},
      {"both routes fail", false, true, 0, true, 0, false, 1, ""},
      // The failed accelerated attempt took the partial file with it: the
      // direct attempt starts over instead of appending to nothing.
      {"resumed, mirror answers 404", false, true, 0, false, 1000, true, 1, ""},
      // The accelerated attempt added bytes before it broke off: the direct
      // attempt goes on from where the file now ends, not from 100000.
      {"resumed, mirror breaks off", false, false, 50000, false, 100000, true, 1, "bytes=150000-"},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    originServer_.ClearFaults();
    originServer_.ClearRequests();
    mirrorServer_.ClearFaults();
    if (c.mirrorNotFound) mirrorServer_.SetGlobalFault(Fault::WithStatus(404));
    if (c.mirrorDropAfter) mirrorServer_.SetGlobalFault(Fault::DropAfterBytes(c.mirrorDropAfter));
    if (c.originNotFound) originServer_.SetGlobalFault(Fault::WithStatus(404));
    std::unique_ptr<TestHttpServer> stopped;
    if (c.mirrorDown) {
      stopped = std::make_unique<TestHttpServer>(mirror_);
      const std::string url = stopped->Url("");
      stopped->Stop();
      SetEnvironment(kMirrorVariable, url);
    } else {
      SetEnvironment(kMirrorVariable, mirrorServer_.Url(""));
    }
    const std::string caseDir = dir_ / ("case" + std::to_string(i++));
    ASSERT_TRUE(platform::CreateDirectoryOne(caseDir));
    const std::string target = caseDir + "/a.bin";
    if (c.resumeFrom) WriteFile(target + ".tmp", Content().substr(0, c.resumeFrom));
    CloseLog();
    OpenLog(caseDir, "log");

    EXPECT_EQ(Fetch(target, nullptr, c.resumeFrom), c.expected);
    const auto originSeen = originServer_.Requests();
    ASSERT_EQ(originSeen.size(), c.originRequests);
    if (!originSeen.empty()) EXPECT_EQ(originSeen[0].range, c.originRange);
    if (c.expected) {
      EXPECT_TRUE(ReadFile(target) == Content());
    }
    const std::string result = c.expected ? "1" : "0";
    EXPECT_TRUE(
        InOrder(Log(), {"REVURE::FetchURLByXunLeiSDK: " + url_ + "\n", "REVURE::FetchURLByXunLeiSDK result: 0\n",
                        "REVURE::FetchURLByCDN: " + url_ + "\n", "REVURE::FetchURLByCDNSDK result: " + result + "\n"}))
        << Log();
  }
}

TEST_F(AcceleratorTest, WithoutAWorkingLibraryEveryTransferGoesDirect) {
  struct Case {
    const char* name;
    int resource;
    const char* initResult;
    bool mirror;
    const char* initLine;
  };
  const Case cases[] = {
      {"no mirror", 210, "", false, "XunLei Initialization done.\n"},
      {"init fails", 210, "1", true, "Failed to call XYVodInit(), initialization failed.\n"},
      {"not in the resources", 211, "", true, "Failed to extrack XunLei dll.\n"},
  };
  int i = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string caseDir = dir_ / ("case" + std::to_string(i++));
    ASSERT_TRUE(platform::CreateDirectoryOne(caseDir));
    const std::string caseTemp = caseDir + "/tmp";
    ASSERT_TRUE(platform::CreateDirectoryOne(caseTemp));
    SetEnvironment(kTempVariable, caseTemp);
    SetEnvironment(kInitVariable, c.initResult);
    SetEnvironment(kMirrorVariable, c.mirror ? mirrorServer_.Url("") : "");
    originServer_.ClearRequests();
    CloseLog();
    OpenLog(caseDir, "log");
    {
      XunLeiSDKGuard guard(c.resource, false);
      EXPECT_TRUE(Fetch(caseDir + "/a.bin"));
    }
    EXPECT_EQ(ReadFile(caseDir + "/a.bin"), Content());
    EXPECT_EQ(originServer_.Requests().size(), 1u);
    EXPECT_TRUE(
        InOrder(Log(), {"Start to initialize XunLei SDK.\n", c.initLine, "REVURE::FetchURLByXunLeiSDK: " + url_ + "\n",
                        "REVURE::Failed to rewrite XunLei download URL!\n", "REVURE::FetchURLByCDN: " + url_ + "\n",
                        "REVURE::FetchURLByCDNSDK result: 1\n"}))
        << Log();
    // Whether it never loaded or was released: no copy is left behind.
    EXPECT_TRUE(LibraryFolders(caseTemp).empty());
  }
  EXPECT_TRUE(mirrorServer_.Requests().empty());
}

TEST_F(AcceleratorTest, RoutingModeZeroGoesDirectAndOthersFailWithoutARequest) {
  XunLeiSDKGuard guard(210, false);
  Route(0);
  ASSERT_TRUE(Fetch(dir_ / "direct/a.bin"));
  EXPECT_EQ(ReadFile(dir_ / "direct/a.bin"), Content());
  EXPECT_EQ(originServer_.Requests().size(), 1u);
  std::string log = Log();
  EXPECT_EQ(log.find("FetchURLByXunLeiSDK"), std::string::npos);
  EXPECT_EQ(log.find("Failed to rewrite"), std::string::npos);
  EXPECT_TRUE(InOrder(log, {"REVURE::FetchURLByCDN: " + url_ + "\n", "REVURE::FetchURLByCDNSDK result: 1\n"}));

  for (int32_t mode : {2, -1}) {
    Route(mode);
    originServer_.ClearRequests();
    EXPECT_FALSE(Fetch(dir_ / "never/a.bin"));
    EXPECT_TRUE(originServer_.Requests().empty());
    EXPECT_FALSE(platform::PathExists(dir_ / "never/a.bin"));
  }
  EXPECT_TRUE(mirrorServer_.Requests().empty());
}

TEST_F(AcceleratorTest, LibraryStaysLoadedUntilTheLastGuardGoes) {
  auto first = std::make_unique<XunLeiSDKGuard>(210, false);
  auto second = std::make_unique<XunLeiSDKGuard>(210, false);
  EXPECT_EQ(LibraryFolders(temp_).size(), 1u);  // written out once
  char out[kRewriteBufferSize] = {};
  first.reset();
  EXPECT_EQ(RewriteURL(url_, out), 0);
  EXPECT_EQ(LibraryFolders(temp_).size(), 1u);
  second.reset();
  EXPECT_EQ(RewriteURL(url_, out), kRewriteNotLoaded);
  EXPECT_TRUE(LibraryFolders(temp_).empty());
  // A later guard loads it again.
  XunLeiSDKGuard third(210, false);
  EXPECT_EQ(RewriteURL(url_, out), 0);
}

TEST_F(AcceleratorTest, ALibraryInAUniqueFileLoadsAndIsRemovedWithIt) {
  const std::string deep = DeepFolder(temp_);
  ASSERT_FALSE(deep.empty());
  SetEnvironment(kTempVariable, deep);
  char out[kRewriteBufferSize] = {};
  {
    XunLeiSDKGuard guard(210, false);
    EXPECT_EQ(RewriteURL(url_, out), 0);
    EXPECT_EQ(LibraryFolders(deep).size(), 2u);  // the unique file and the library beside it
  }
  EXPECT_TRUE(LibraryFolders(deep).empty());
}

TEST(AcceleratorLibraryPath, TakenNamesLeadToShorterOnesThenToAUniqueFile) {
  TempDir dir;
  const char sep = platform::NativeSeparator();
  const std::string temp = dir.path() + sep;
  const uint32_t seed = 4711;
  for (int base : {0, 5, 8}) {
    const std::string name = accelerator_detail::RandomName(seed + base, base);
    EXPECT_GE(name.size(), static_cast<size_t>(base));
    EXPECT_LE(name.size(), static_cast<size_t>(base + 4));
    EXPECT_EQ(name.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz"), std::string::npos);
  }

  // The first candidate is taken: the next one is drawn with base length 7.
  ASSERT_TRUE(platform::CreateDirectoryOne(temp + "nsh_" + accelerator_detail::RandomName(seed + 8, 8)));
  const std::string expected = temp + "nsh_" + accelerator_detail::RandomName(seed + 7, 7) + sep;
  EXPECT_EQ(accelerator_detail::ChooseLibraryPath(temp, seed), expected + "dllXYVodSDK.dll");
  EXPECT_TRUE(platform::IsDirectory(expected));

  // Every candidate down to base length 0 is taken: a unique file instead.
  for (int base = 6; base >= 0; --base)
    platform::CreateDirectoryOne(temp + "nsh_" + accelerator_detail::RandomName(seed + base, base));
  const std::string unique = accelerator_detail::ChooseLibraryPath(temp, seed);
  ASSERT_GT(unique.size(), temp.size() + 4);
  EXPECT_EQ(unique.compare(0, temp.size() + 3, temp + "nsh"), 0);
  EXPECT_EQ(unique.substr(unique.size() - 4), ".dll");
  EXPECT_EQ(platform::FileSize64(unique.substr(0, unique.size() - 4)), 0);
}

TEST(AcceleratorLibraryPath, TooLongForTheSystemFallsBackToAUniqueFile) {
  TempDir dir;
  std::string temp = DeepFolder(dir.path());
  ASSERT_FALSE(temp.empty());
  temp += platform::NativeSeparator();
  const std::string path = accelerator_detail::ChooseLibraryPath(temp, 99);
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(path.compare(0, temp.size() + 3, temp + "nsh"), 0);
  EXPECT_EQ(path.find(platform::NativeSeparator(), temp.size()), std::string::npos);
  EXPECT_EQ(path.substr(path.size() - 4), ".dll");
  EXPECT_TRUE(platform::PathExists(path.substr(0, path.size() - 4)));
  EXPECT_TRUE(LibraryFolders(temp).size() == 1u);  // the unique file only, no folder
  EXPECT_TRUE(accelerator_detail::ChooseLibraryPath("", 99).empty());
}

}  // namespace
