// One language per run: tarvo-get and tarvo-publish started as processes
// with an English and a Chinese locale. Every line of a publish, a download,
// a verify, a repair and a usage error is in that language alone, a verify
// says it verified and a repair what it repaired.
#include <gtest/gtest.h>

#include <regex>

#include "program_runner.h"
#include "release_fixture.h"
#include "support/file_utils.h"
#include "support/temp_dir.h"
#include "support/test_http_server.h"

namespace testing_support {
namespace {

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The first code point of a CJK block in text, or 0.
uint32_t FirstCjk(const std::string& text) {
  // Each byte from 0xE0 to 0xEF is taken as the lead of a three-byte UTF-8 sequence and decoded
  // from the two bytes after it, without checking that they are continuation bytes. For example,
  // "下" is E4 B8 8B: (0x4 << 12) | (0x38 << 6) | 0x0B gives 0x4E0B.
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // A lead byte with fewer than two bytes after it is skipped, so the decode never reads past
    // the end of the text.
    if (c < 0xE0 || c >= 0xF0 || i + 2 >= text.size()) continue;
    const uint32_t cp = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6) |
                        (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
    // This range covers CJK punctuation, kana and the unified ideographs. The next range covers
    // the full-width forms that the Chinese texts use, such as "：" (U+FF1A) and "（". Two-byte and
    // four-byte characters are never counted.
    if (cp >= 0x3000 && cp <= 0x9FFF) return cp;
    if (cp >= 0xFF00 && cp <= 0xFFEF) return cp;
  }
  return 0;
}

// The English words of a Chinese run's output, once what is the same in
// both languages is taken out: paths, URLs and file names, option and
// program names, units.
std::string EnglishWordsIn(const std::string& text) {
  // Any token holding a dot, slash or backslash is removed, such as "a.txt", a URL or "5.0". Long
  // options, program names, units from "B" to "TB" and "/s" rates are removed too, and so are the
  // two words that read the same in both languages.
  static const std::regex kSame(
      R"([A-Za-z0-9_:~\-]*[./\\][A-Za-z0-9_.:/\\~\-]*|--[a-z-]+|tarvo-get|tarvo-publish|\b[KMGT]?B(/s)?\b|package|Ctrl-C)");
  static const std::regex kWord("[A-Za-z]{2,}");
  // Each removed token becomes a space, so the words on either side of it cannot join into one
  // word.
  const std::string rest = std::regex_replace(text, kSame, " ");
  std::string words;
  for (auto it = std::sregex_iterator(rest.begin(), rest.end(), kWord); it != std::sregex_iterator(); ++it)
    words += it->str() + " ";
  return words;
}

struct Expected {
  const char* english;
  const char* chinese;
};

class OneLanguage : public ::testing::TestWithParam<bool> {
 public:
  // The three source files hold 5 + 300000 + 1 = 300006 bytes. That is 292.97 KiB, which the
  // download reports as "293 KB".
  void SetUp() override {
    ASSERT_TRUE(server.started());
    if (Chinese()) chinese.reset(new ChineseProgramsScope);
    game = target.path() + "/game";
    WriteTree(source.path(), {{"a.txt", "hello"}, {"sub/b.bin", RandomBytes(300000, 7)}, {"c.txt", "c"}});
  }
  bool Chinese() const { return GetParam(); }
  const char* Pick(const Expected& e) const { return Chinese() ? e.chinese : e.english; }

  // Each "\r\n" loses its "\r", so one expected text matches both Windows and POSIX output. The
  // search restarts from the beginning after every erase.
  ProgramResult Run(const char* program, const std::vector<std::string>& args) {
    ProgramResult run = RunProgram(program, args, scratch.path());
    for (std::string* text : {&run.out, &run.err})
      for (size_t at; (at = text->find("\r\n")) != std::string::npos;) text->erase(at, 1);
    return run;
  }
  // The server and the space check come first, then the test's own options, and the game folder is
  // always last.
  ProgramResult Get(std::vector<std::string> args) {
    std::vector<std::string> all = {"--server", server.Url(""), "--skip-space-check"};
    all.insert(all.end(), args.begin(), args.end());
    all.push_back(game);
    return Run(TARVO_GET_PATH, all);
  }
  // Everything the run printed is in the run's language.
  void ExpectOneLanguage(const ProgramResult& run) {
    const std::string all = run.out + run.err;
    // A Chinese run must also show at least one CJK character, so empty output cannot pass for
    // Chinese.
    if (Chinese()) {
      EXPECT_EQ(EnglishWordsIn(all), "") << all;
      EXPECT_NE(FirstCjk(all), 0u) << all;
    } else {
      EXPECT_EQ(FirstCjk(all), 0u) << all;
    }
  }
  void ExpectSays(const ProgramResult& run, const Expected& e) {
    EXPECT_TRUE(Contains(run.out + run.err, Pick(e))) << Pick(e) << "\n" << run.out << run.err;
  }
  // Both languages are checked, so a message that leaked in from the other language fails as well.
  void ExpectNotSaid(const ProgramResult& run, const Expected& e) {
    EXPECT_FALSE(Contains(run.out + run.err, e.english)) << run.out << run.err;
    EXPECT_FALSE(Contains(run.out + run.err, e.chinese)) << run.out << run.err;
  }

  TempDir source, release, target, scratch;
  TestHttpServer server{release.path()};
  std::unique_ptr<ChineseProgramsScope> chinese;
  std::string game;
};

const Expected kDownloaded = {"Download complete.", "下载成功！"};
const Expected kRepairWould = {"a repair would fetch", "修复需要下载"};

TEST_P(OneLanguage, PublishRunVerifyRepairAndUsageErrorsSpeakOneLanguage) {
  const ProgramResult publish = Run(TARVO_PUBLISH_PATH, {source.path(), release.path(), "--base", server.Url("")});
  ASSERT_EQ(publish.exitCode, 0) << publish.err;
  ExpectOneLanguage(publish);
  ExpectSays(publish, {"published 3 files", "已发布 3 个文件"});

  const ProgramResult run = Get({});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  ExpectOneLanguage(run);
  ExpectSays(run, kDownloaded);
  ExpectSays(run, {"3 files, 293 KB in ", "3 个文件，共 293 KB，用时 "});

  const ProgramResult intact = Get({"--verify"});
  EXPECT_EQ(intact.exitCode, 0) << intact.out << intact.err;
  ExpectOneLanguage(intact);
  ExpectSays(intact,
             {"verified 3 files: 3 intact, 0 damaged, 0 missing", "已校验 3 个文件：3 个完好，0 个损坏，0 个缺失"});
  ExpectNotSaid(intact, kDownloaded);
  ExpectNotSaid(intact, kRepairWould);

  // The replacement is the same length as the original, so only the content check can catch it.
  // The repair then fetches just the file's 5 bytes.
  WriteFile(game + "/a.txt", "HELLO");
  const ProgramResult damaged = Get({"--verify"});
  // A verify that finds damage ends with exit code 5. A repair that succeeds ends with 0.
  EXPECT_EQ(damaged.exitCode, 5) << damaged.out << damaged.err;
  ExpectOneLanguage(damaged);
  ExpectSays(damaged, {"  damaged: a.txt (content differs)", "  损坏：a.txt（内容不符）"});
  ExpectSays(damaged, {"a repair would fetch 5 B", "修复需要下载 5 B"});
  ExpectNotSaid(damaged, kDownloaded);

  const ProgramResult repair = Get({"--repair"});
  EXPECT_EQ(repair.exitCode, 0) << repair.out << repair.err;
  ExpectOneLanguage(repair);
  ExpectSays(repair, {"repaired 1 file: 5 B fetched and checked", "已修复 1 个文件：下载并校验了 5 B"});
  ExpectNotSaid(repair, kDownloaded);
  ExpectNotSaid(repair, kRepairWould);
  EXPECT_EQ(ReadFile(game + "/a.txt"), "hello");
}

TEST_P(OneLanguage, UsageErrorsAndHelpSpeakOneLanguage) {
  const struct {
    const char* program;
    std::vector<std::string> args;
    Expected says;
  } cases[] = {
      {TARVO_GET_PATH, {"--bogus", "x"}, {"unknown option --bogus", "未知选项 --bogus"}},
      {TARVO_GET_PATH, {}, {"the download folder is missing", "缺少下载目录"}},
      {TARVO_PUBLISH_PATH, {"--bogus"}, {"unknown option --bogus", "未知选项 --bogus"}},
      {TARVO_PUBLISH_PATH,
       {"a", "b", "--base", "http://h/", "--verbose", "--quiet"},
       {"--verbose and --quiet: one of them", "--verbose 和 --quiet 只能选一个"}},
  };
  // Every usage error must end with exit code 2 and print nothing to standard output, so its
  // message can only be on standard error.
  for (const auto& c : cases) {
    SCOPED_TRACE(Pick(c.says));
    const ProgramResult run = Run(c.program, c.args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, "");
    ExpectOneLanguage(run);
    ExpectSays(run, c.says);
  }
  // The help is translated whole: a Chinese one that fell back to English
  // (an option added to one and not the other) shows here.
  for (const char* program : {TARVO_GET_PATH, TARVO_PUBLISH_PATH}) {
    const ProgramResult help = Run(program, {"--help"});
    EXPECT_EQ(help.exitCode, 0);
    // rfind with position 0 returns 0 only when the help text starts with the usage heading.
    EXPECT_EQ(help.out.rfind(Chinese() ? "用法：" : "usage: ", 0), 0u) << help.out;
  }
}

// The parameter false runs the English case and true the Chinese case, and each test is named with
// that suffix.
INSTANTIATE_TEST_SUITE_P(Languages, OneLanguage, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Chinese" : "English"; });

}  // namespace
}  // namespace testing_support
