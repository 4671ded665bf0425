// tarvo-publish as a maker expects it: a signed release number that does not
// go up is refused unless forced, every bad name of SRC is named in one run,
// counts read as English does, and the output options are checked.
#include <gtest/gtest.h>

#include "platform/files.h"
#include "program_runner.h"
#include "release_fixture.h"
#include "support/temp_dir.h"

namespace testing_support {
namespace {

// Messages are matched by a part, so a test doesn't depend on the rest of the line, such as the
// time a publish took.
bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Each test gets fresh temporary folders: source is what gets published, release/out receives the
// release, scratch takes the capture files, and keys holds the maker's key pair.
class PublishOptions : public ::testing::Test {
 protected:
  // Every test starts from a one-file source and a key that tarvo-publish made itself. If the key
  // can't be made, the fatal failure stops the test before the signed runs that need it.
  void SetUp() override {
    WriteTree(source.path(), {{"a.txt", "a"}});
    const ProgramResult made = Run({"--keygen", keys / "maker.key"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
  }
  // Lines end as on POSIX (Windows consoles add a carriage return).
  ProgramResult Run(std::vector<std::string> args) {
    ProgramResult run = RunProgram(TARVO_PUBLISH_PATH, args, scratch.path());
    // Each CRLF pair loses its '\r', one pair at a time from the start, so the expected texts that
    // end in '\n' also match on Windows.
    for (std::string* text : {&run.out, &run.err})
      for (size_t at; (at = text->find("\r\n")) != std::string::npos;) text->erase(at, 1);
    return run;
  }
  // A signed publish of source into out with the given release number. Options in more, such as
  // --allow-downgrade, come after the fixed ones.
  ProgramResult PublishSigned(const std::string& number, std::vector<std::string> more = {}) {
    std::vector<std::string> args = {source.path(),      out,         "--base", "http://h", "--sign",
                                     keys / "maker.key", "--release", number};
    args.insert(args.end(), more.begin(), more.end());
    return Run(args);
  }

  TempDir source, release, scratch, keys;
  // out depends on release, which is declared before it and so is constructed first. The folder
  // itself doesn't exist until the first publish.
  std::string out = release / "out";
};

// Release 2 is published, then its seed and signature bytes are kept and the source is changed.
// Both an equal number (2) and a lower one (1) must exit 1 and leave the seed, the signature and
// the published a.txt exactly as they were.
TEST_F(PublishOptions, ASignedReleaseThatDoesNotGoUpIsRefusedUnlessForced) {
  ASSERT_EQ(PublishSigned("2").exitCode, 0);
  const std::string seed = ReadFile(out + "/qzrt_release_downloader.data");
  const std::string signature = ReadFile(out + "/allfilelist.data.minisig");
  WriteFile(source / "a.txt", "changed");
  for (const char* number : {"2", "1"}) {
    SCOPED_TRACE(number);
    const ProgramResult refused = PublishSigned(number);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(Contains(refused.err, "last published release 2: --release " + std::string(number) + " is not newer"))
        << refused.err;
    EXPECT_TRUE(Contains(refused.err, "--allow-downgrade")) << refused.err;
    EXPECT_EQ(ReadFile(out + "/qzrt_release_downloader.data"), seed);
    EXPECT_EQ(ReadFile(out + "/allfilelist.data.minisig"), signature);
    EXPECT_EQ(ReadFile(out + "/files/a.txt"), "a");
  }
  // Forced, the lower number 1 goes through. After that, 3 is above both 1 and 2 and needs no
  // force.
  const ProgramResult forced = PublishSigned("1", {"--allow-downgrade"});
  EXPECT_EQ(forced.exitCode, 0) << forced.err;
  EXPECT_TRUE(Contains(forced.out, "signed release 1 with key ")) << forced.out;
  EXPECT_EQ(PublishSigned("3").exitCode, 0);
  // Unsigned, a release has no number to compare.
  EXPECT_EQ(Run({source.path(), out, "--base", "http://h", "-q"}).exitCode, 0);
  // --allow-downgrade without --sign is an option error, exit 2, rather than the exit 1 of a
  // refused publish.
  EXPECT_EQ(Run({source.path(), out, "--base", "http://h", "--allow-downgrade"}).exitCode, 2);
}

// The two names with bytes the list's encoding rejects sit in a folder part and in a file part. On
// POSIX, two Windows device names are added, one as a plain file and one with an extension in a
// subfolder. They aren't created on Windows, so the expected count falls to 2.
TEST_F(PublishOptions, EveryBadNameIsNamedInOneRun) {
  TempDir bad;
  WriteTree(bad.path(), {{"ok.txt", "ok"}, {"x/\xF0\x9F\x98\x80.txt", "1"}, {"\xF0\x9F\x8E\xAE/y.txt", "2"}});
#ifndef _WIN32
  WriteTree(bad.path(), {{"aux.txt", "3"}, {"data/con.cfg", "4"}});
  const int count = 4;
#else
  const int count = 2;
#endif
  const ProgramResult run = Run({bad.path(), out, "--base", "http://h"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_TRUE(Contains(run.err, std::to_string(count) + " file names cannot be published; nothing was published:"))
      << run.err;
  EXPECT_TRUE(Contains(run.err, "the list's encoding: x/\xF0\x9F\x98\x80.txt\n")) << run.err;
  EXPECT_TRUE(Contains(run.err, "the list's encoding: \xF0\x9F\x8E\xAE/y.txt\n")) << run.err;
#ifndef _WIN32
  EXPECT_TRUE(Contains(run.err, "reserved for a device on Windows: aux.txt\n")) << run.err;
  EXPECT_TRUE(Contains(run.err, "reserved for a device on Windows: data/con.cfg\n")) << run.err;
#endif
  // All names are reported together, and the list file was never written to out.
  EXPECT_FALSE(platform::PathExists(out + "/allfilelist.data"));
}

// A one-byte file: the counts use the singular "1 file", the size prints as 0.0 MB, and the first
// run into an empty out reports its file as added.
TEST_F(PublishOptions, CountsAndOutputOptions) {
  const ProgramResult one = Run({source.path(), out, "--base", "http://h"});
  ASSERT_EQ(one.exitCode, 0) << one.err;
  EXPECT_TRUE(Contains(one.out, "published 1 file, 0.0 MB in ")) << one.out;
  EXPECT_TRUE(Contains(one.out, "first release in this folder: 1 file added\n")) << one.out;
  EXPECT_TRUE(Contains(one.out, "1 file read, 0 unchanged")) << one.out;
  EXPECT_FALSE(Contains(one.out, "hard-linked")) << one.out;

  // b.txt joins a.txt so the verbose run has one added file to list by name.
  WriteTree(source.path(), {{"b.txt", "b"}});
  const ProgramResult verbose = Run({source.path(), out, "--base", "http://h", "-v"});
  EXPECT_TRUE(Contains(verbose.out, "added    b.txt\n")) << verbose.out;
  EXPECT_TRUE(Contains(verbose.out, "published 2 files, ")) << verbose.out;
  const ProgramResult quiet = Run({source.path(), out, "--base", "http://h", "-q"});
  EXPECT_EQ(quiet.exitCode, 0);
  EXPECT_EQ(quiet.out, "");

  // Both output options together are an option error with exit 2, in either order and in long or
  // short form.
  for (const auto& both : {std::vector<std::string>{"--verbose", "--quiet"}, {"-v", "-q"}, {"-q", "--verbose"}}) {
    std::vector<std::string> args = {source.path(), out, "--base", "http://h"};
    args.insert(args.end(), both.begin(), both.end());
    const ProgramResult run = Run(args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_TRUE(Contains(run.err, "--verbose and --quiet: one of them")) << run.err;
  }
}

}  // namespace
}  // namespace testing_support
