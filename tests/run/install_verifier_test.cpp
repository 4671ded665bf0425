// The content check a verify and a repair hold files against, and the
// repair's read-back of what it fetched.
#include "run/install_verifier.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>

#include "run/body_digest.h"
#include "platform/sha256.h"
#include "support/download_log.h"
#include "support/file_utils.h"
#include "support/temp_dir.h"
#include "support/test_release.h"

namespace VodoZorezire {
namespace {

using testing_support::Md5Hex;
using testing_support::RandomBytes;
using testing_support::ReadText;
using testing_support::TempDir;
using testing_support::WriteFile;

// Builds a list entry whose size is the byte count and whose md5 is the given digest, or the MD5
// of bytes when none is given.
FileInfo Entry(const std::string& name, const std::string& bytes, const std::string& md5 = "") {
  FileInfo f;
  f.name = name;
  f.size = bytes.size();
  // snprintf writes at most sizeof f.md5 - 1 characters plus a terminating NUL, so a digest string
  // longer than the field is cut short instead of overrunning it.
  std::snprintf(f.md5, sizeof f.md5, "%s", (md5.empty() ? Md5Hex(bytes) : md5).c_str());
  return f;
}

std::string Lower(std::string text) {
  // Each char goes through unsigned char first, because passing a negative char value to
  // std::tolower is undefined behaviour.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The entry as a list with SHA-256s names it: what bytes hash to.
FileInfo WithSha256(FileInfo entry, const std::string& bytes) {
  // The whole buffer is hashed in one Update, and Final's digest is stored as hex in the entry's
  // sha256.
  platform::Sha256 sha256;
  sha256.Update(bytes.data(), bytes.size());
  entry.sha256 = Sha256Hex(sha256.Final());
  return entry;
}

TEST(ContentCheck, HoldsAFileAgainstItsListEntry) {
  TempDir dir;
  const std::string bytes = RandomBytes(3 * 1048576 + 5, 1);  // more than one chunk
  WriteFile(dir / "f", bytes);
  WriteFile(dir / "empty", "");
  const std::string zeros(32, '0');
  std::string flipped = bytes;
  // Flips the lowest bit of the byte at offset 2097152. The flipped copy keeps the same size, so
  // only the digest can tell it apart, and the change sits far from the start of the file.
  flipped[2 * 1048576] ^= 1;
  // Each case pairs a path with a list entry and the verdict CheckFileContent must give.
  const struct {
    const char* name;
    std::string path;
    FileInfo entry;
    ContentCheck expected;
  } cases[] = {
      {"the listed bytes", dir / "f", Entry("f", bytes), ContentCheck::Matches},
      {"a lower-case digest", dir / "f", Entry("f", bytes, Lower(Md5Hex(bytes))), ContentCheck::Matches},
      {"another digest", dir / "f", Entry("f", bytes, zeros), ContentCheck::Differs},
      {"one bit off", dir / "f", Entry("f", flipped), ContentCheck::Differs},
      {"another size", dir / "f", Entry("f", bytes + "x"), ContentCheck::Differs},
      {"missing", dir / "none", Entry("none", bytes), ContentCheck::Unreadable},
      {"empty, listed with the zero digest", dir / "empty", Entry("empty", "", zeros), ContentCheck::Matches},
      {"empty, listed with the digest of no bytes", dir / "empty",
       Entry("empty", "", "D41D8CD98F00B204E9800998ECF8427E"), ContentCheck::Matches},
      {"the listed SHA-256", dir / "f", WithSha256(Entry("f", bytes), bytes), ContentCheck::Matches},
      {"the listed MD5 but another SHA-256", dir / "f", WithSha256(Entry("f", bytes), flipped), ContentCheck::Differs},
      {"the listed SHA-256 of no bytes", dir / "empty", WithSha256(Entry("empty", "", zeros), ""),
       ContentCheck::Matches},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh counter, so bytes counted in one case do not carry into the next.
    std::atomic<uint64_t> read{0};
    EXPECT_EQ(CheckFileContent(c.path, c.entry, &read, nullptr), c.expected) << c.name;
  }
  // The matching file is checked once more to compare the progress total with the file size.
  std::atomic<uint64_t> read{0};
  EXPECT_EQ(CheckFileContent(dir / "f", Entry("f", bytes), &read, nullptr), ContentCheck::Matches);
  EXPECT_EQ(read.load(), bytes.size());  // progress in bytes, each read once
  // With the stop flag already set, the check returns Stopped for a file that would match, and it
  // takes a null progress counter.
  const std::atomic<bool> stop{true};
  EXPECT_EQ(CheckFileContent(dir / "f", Entry("f", bytes), nullptr, &stop), ContentCheck::Stopped);
}

// A file that reads back wrong right after its fetch is fetched once more;
// one that fails again points at the machine, and is named so.
TEST(RepairReadBack, AFileThatFailsTwiceAfterACleanFetchIsNamedWithAHint) {
  // wrongAtFirst puts other bytes on disk before the read-back. A nonzero wrongFetches makes the
  // fetch callback write other bytes again.
  const struct {
    const char* name;
    bool wrongAtFirst;
    int wrongFetches;  // of the second fetch: 1 the disk gives other bytes again
    bool good;
    int fetchesAgain;
  } cases[] = {
      {"reads back as fetched", false, 0, true, 0},
      {"wrong once, right after one more fetch", true, 0, true, 1},
      {"wrong twice", true, 1, false, 1},
  };
  // Console copying of the log is off for the loop and turned back on after it.
  SetLogConsoleCopy(false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string bytes = RandomBytes(70000, 3);
    const FileInfo entry = Entry("data/x.bin", bytes);
    CreateParentDirectories(dir / "data/");
    WriteFile(dir / "data/x.bin", c.wrongAtFirst ? RandomBytes(70000, 4) : bytes);
    // The context's target is the temp dir, so entry names such as data/x.bin are looked up under
    // it.
    CDownloadContext context;
    DownloadConfig config;
    config.targetDir = dir.path();
    context.Configure(config);
    // The log goes into the temp dir, so the hint can be searched for in its text below.
    OpenLog(dir / "DL", "stamp");
    int fetches = 0;
    // The callback plays the fetch: it counts calls, expects exactly one file to be asked for
    // again, rewrites that file, and reports success.
    const bool good = ReadBackFetched(&context, {entry}, [&](const std::vector<FileInfo>& again) {
      ++fetches;
      EXPECT_EQ(again.size(), 1u);
      WriteFile(dir / "data/x.bin", c.wrongFetches ? RandomBytes(70000, 5) : bytes);
      return true;
    });
    const std::string log = ReadText(CurrentLogPath());
    CloseLog();
    EXPECT_EQ(good, c.good);
    EXPECT_EQ(fetches, c.fetchesAgain);
    const bool named = log.find(
                           "data/x.bin failed its check twice right after a clean fetch: the disk or the "
                           "memory of this computer may be at fault") != std::string::npos;
    // The hint must appear exactly when the read-back fails, as in the "wrong twice" case.
    EXPECT_EQ(named, !c.good) << log;
    // The report names the file as suspect only when it failed twice.
    EXPECT_EQ(context.Report().suspect, c.good ? std::vector<std::string>() : std::vector<std::string>{"data/x.bin"});
  }
  SetLogConsoleCopy(true);
}

}  // namespace
}  // namespace VodoZorezire
