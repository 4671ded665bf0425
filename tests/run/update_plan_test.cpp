// The plan of an update over an installed game: which files it writes, what
// it fetches and the space it asks for; the check run that makes it against
// a release served on 127.0.0.1.
#include "run/update_plan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "run/download_context.h"
#include "run/package_items.h"
#include "run/run_fixture.h"
#include "platform/files.h"
#include "support/download_context_probe.h"
#include "support/file_utils.h"

namespace VodoZorezire {
namespace {

using testing_support::Fault;
using testing_support::Md5Hex;
using testing_support::WriteFile;

FileInfo Entry(const std::string& name, const std::string& contents) {
  FileInfo file;
  file.name = name;
  file.size = contents.size();
  std::strncpy(file.md5, Md5Hex(contents).c_str(), 32);
  return file;
}

FileInfo SizedEntry(const std::string& name, uint64_t size) {
  FileInfo file = Entry(name, std::string(static_cast<size_t>(size), 'n'));
  return file;
}

void Put(const TempDir& dir, const std::string& name, const std::string& bytes) {
  CreateParentDirectories(dir / name);
  WriteFile(dir / name, bytes);
}

const PlannedFile* Find(const UpdatePlan& plan, const std::string& name) {
  for (const PlannedFile& file : plan.files)
    if (file.name == name) return &file;
  return nullptr;
}

// Each way a listed file can stand in the folder, as the run would take it.
TEST(UpdatePlan, EachFileIsWrittenExactlyWhenTheRunWouldWriteIt) {
  TempDir dir;
  CDownloadStateFile record;
  Put(dir, "DL/download.ini", "");
  record.SetPath(dir / "DL/download.ini");

  std::vector<FileInfo> listed;
  // Unchanged: at its name, its size, recorded with the listed content.
  Put(dir, "same.pak", std::string(1000, 's'));
  listed.push_back(Entry("same.pak", std::string(1000, 's')));
  record.MarkFileDone(listed.back());
  // At its name with its size, no record: the run takes it as it is.
  Put(dir, "unrecorded.txt", "abc");
  listed.push_back(Entry("unrecorded.txt", "abc"));
  // The release changed its content, not its size: the record knows.
  Put(dir, "maps/world.pak", std::string(5000, 'o'));
  record.MarkFileDone(Entry("maps/world.pak", std::string(5000, 'o')));
  listed.push_back(Entry("maps/world.pak", std::string(5000, 'N')));
  // Grown: the older copy is smaller than the new file.
  Put(dir, "grown.bin", std::string(300, 'o'));
  listed.push_back(SizedEntry("grown.bin", 8000));
  // Missing and never recorded.
  listed.push_back(SizedEntry("new/file.dat", 700));
  // Recorded, then deleted by the player.
  record.MarkFileDone(SizedEntry("deleted.dat", 900));
  listed.push_back(SizedEntry("deleted.dat", 900));
  // A partial file of an earlier run: resumed from its length.
  Put(dir, "half.bin.tmp", std::string(400, 'p'));
  listed.push_back(SizedEntry("half.bin", 1000));
  // A partial file longer than the file: discarded, fetched whole.
  Put(dir, "over.bin.tmp", std::string(50, 'p'));
  listed.push_back(SizedEntry("over.bin", 20));
  // The same name again: one file.
  listed.push_back(SizedEntry("new/file.dat", 700));

  const UpdatePlan plan = PlanUpdate(listed, dir.path(), &record);
  EXPECT_TRUE(plan.made);
  EXPECT_FALSE(plan.UpToDate());
  EXPECT_EQ(plan.listedFiles, 8u);
  std::vector<std::string> names;
  for (const PlannedFile& file : plan.files) names.push_back(file.name);
  EXPECT_EQ(names, (std::vector<std::string>{"maps/world.pak", "grown.bin", "new/file.dat", "deleted.dat", "half.bin",
                                             "over.bin"}));
  const PlannedFile* world = Find(plan, "maps/world.pak");
  ASSERT_NE(world, nullptr);
  EXPECT_TRUE(world->hasOldCopy);
  EXPECT_EQ(world->oldSize, 5000u);
  EXPECT_EQ(world->fetchBytes, 5000u);
  EXPECT_EQ(Find(plan, "half.bin")->partialBytes, 400u);
  EXPECT_EQ(Find(plan, "half.bin")->fetchBytes, 600u);
  EXPECT_FALSE(Find(plan, "new/file.dat")->hasOldCopy);

  EXPECT_EQ(plan.fetchBytes, 5000u + 8000 + 700 + 900 + 600 + 20);
  EXPECT_EQ(plan.writeBytes, plan.fetchBytes);
  // grown.bin is the largest file rebuilt over an older copy.
  EXPECT_EQ(plan.largestRebuilt, 8000u);
  EXPECT_EQ(plan.SpaceNeeded(), plan.writeBytes + 8000u);
}

// An unpacked package archive is gone from the folder: it stays done while
// its items are in place.
TEST(UpdatePlan, AnUnpackedArchiveCountsWhileItsItemsAreInPlace) {
  TempDir dir;
  Put(dir, "DL/download.ini", "");
  CDownloadStateFile record;
  record.SetPath(dir / "DL/download.ini");
  const FileInfo archive = SizedEntry("qzrt-package-1.zip", 4096);
  record.MarkFileDone(archive);
  Put(dir, "patch/version.txt", "1.0.1\n");
  ASSERT_TRUE(WritePackageItems(dir / "DL", archive.name, {{"patch/version.txt", 6, 0}}));

  EXPECT_TRUE(PlanUpdate({archive}, dir.path(), &record).UpToDate());
  WriteFile(dir / "patch/version.txt", "1.0\n");
  const UpdatePlan plan = PlanUpdate({archive}, dir.path(), &record);
  ASSERT_EQ(plan.files.size(), 1u);
  EXPECT_EQ(plan.fetchBytes, 4096u);
}

// The hook where a block map's estimate replaces a changed file's size: its
// figure is taken, never above the whole file.
TEST(UpdatePlan, TheFetchEstimateIsTheHooksUpToTheWholeFile) {
  TempDir dir;
  Put(dir, "big.pak", std::string(10000, 'o'));
  Put(dir, "small.pak", std::string(10, 'o'));
  const std::vector<FileInfo> listed = {SizedEntry("big.pak", 20000), SizedEntry("small.pak", 100)};
  const UpdatePlan plan = PlanUpdate(listed, dir.path(), nullptr, [](const FileInfo& file, const PlannedFile& planned) {
    return planned.hasOldCopy && file.size > 1000 ? uint64_t{1234} : uint64_t{1} << 40;
  });
  EXPECT_EQ(Find(plan, "big.pak")->fetchBytes, 1234u);
  EXPECT_EQ(Find(plan, "small.pak")->fetchBytes, 100u);
  EXPECT_EQ(plan.fetchBytes, 1334u);
  // What is written is the whole new files whatever is fetched.
  EXPECT_EQ(plan.writeBytes, 20100u);
  EXPECT_EQ(plan.SpaceNeeded(), 20100u + 20000u);
}

TEST(UpdatePlan, ACompleteInstallIsAFinishedRunsFolder) {
  const struct {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;
    bool complete;
  } cases[] = {
      {"a fresh folder", {}, false},
      {"a record", {{"DL/download.ini", "[State]\nGame.exe=1\n"}}, true},
      {"an empty record", {{"DL/download.ini", ""}}, false},
      {"a run under way (its seed)", {{"DL/download.ini", "[State]\na=1\n"}, {"DL/seed.data", "<seed/>"}}, false},
      {"a run under way (its list)", {{"DL/download.ini", "[State]\na=1\n"}, {"DL/allfile.list", "<list/>"}}, false},
      {"an archive to unpack", {{"DL/download.ini", "[State]\na=1\n"}, {"qzrt-package-2.zip", "PK"}}, false},
      {"an archive's name deeper down",
       {{"DL/download.ini", "[State]\na=1\n"}, {"sub/qzrt-package-2.zip", "PK"}},
       true},
  };
  for (const auto& c : cases) {
    TempDir dir;
    for (const auto& file : c.files) Put(dir, file.first, file.second);
    EXPECT_EQ(HoldsCompleteInstall(dir.path()), c.complete) << c.name;
  }
}

class UpdateCheckRun : public ::testing::Test, public RunFixture {
 protected:
  int Run(uint32_t runKind, bool useCheckedRelease = false) {
    DownloadConfig config = ConfigAt(target.path());
    config.runKind = runKind;
    config.useCheckedRelease = useCheckedRelease;
    EXPECT_TRUE(context.StartDownload(config));
    EXPECT_TRUE(context.MainThread().Wait(120000));
    log = ReadText(CurrentLogPath());
    return context.MainThread().ExitCode();
  }
  // The requests for game files (not the seed and the list).
  std::vector<std::string> FilesFetched() const {
    std::vector<std::string> paths;
    for (const auto& request : server.Requests())
      if (request.path.compare(0, 7, "/files/") == 0) paths.push_back(request.path);
    return paths;
  }
  // The requests for the seed and the list.
  size_t ReleaseReads() const {
    size_t reads = 0;
    for (const auto& request : server.Requests()) reads += request.path.compare(0, 7, "/files/") != 0;
    return reads;
  }
};

// Release 1 installed, release 2 published: the check reads the seed and
// the list only, finds the changed and the new file, and leaves the folder
// a finished install; the update then fetches just those, and a check after
// it finds the game up to date.
TEST_F(UpdateCheckRun, FindsWhatTheReleaseChangedAndFetchesNothing) {
  const std::string pak = testing_support::RandomBytes(300000, 5);
  Publish({{"Launcher.exe", "launcher", ""}, {"maps/world.pak", pak, ""}, {"readme.txt", "v1", ""}});
  ASSERT_EQ(Run(RUN_KIND_DOWNLOAD), 1);
  ASSERT_EQ(context.State(), DOWNLOAD_STATE_SUCCEEDED) << log;
  ASSERT_TRUE(HoldsCompleteInstall(target.path()));

  const std::string pak2 = testing_support::RandomBytes(300000, 6);
  Publish({{"Launcher.exe", "launcher", ""},
           {"maps/world.pak", pak2, ""},
           {"readme.txt", "v2", ""},
           {"资源/新.txt", "new file", ""}});
  server.ClearRequests();
  EXPECT_EQ(Run(RUN_KIND_UPDATE_CHECK), 1);
  EXPECT_EQ(context.State(), DOWNLOAD_STATE_SUCCEEDED) << log;
  EXPECT_TRUE(FilesFetched().empty());
  const UpdatePlan plan = context.UpdatePlanned();
  ASSERT_EQ(plan.files.size(), 3u) << log;
  EXPECT_EQ(plan.fetchBytes, 300000u + 2 + 8);
  EXPECT_EQ(plan.largestRebuilt, 300000u);
  EXPECT_EQ(plan.SpaceNeeded(), 300010u + 300000u);
  EXPECT_TRUE(Logged("UPDATE CHECK::3 of 4 files to write, 300010 bytes to fetch"));
  EXPECT_TRUE(HoldsCompleteInstall(target.path()));
  EXPECT_EQ(ReadFile(target / "readme.txt"), "v1");

  // The update takes the release the check read, reading neither the seed
  // nor the list again.
  server.ClearRequests();
  ASSERT_EQ(Run(RUN_KIND_DOWNLOAD, true), 1);
  ASSERT_EQ(context.State(), DOWNLOAD_STATE_SUCCEEDED) << log;
  EXPECT_EQ(ReleaseReads(), 0u);
  EXPECT_TRUE(Logged("RELEASE INFO::The release the update check read and verified (4 files) is used"));
  const std::vector<std::string> fetched = FilesFetched();
  ASSERT_EQ(fetched.size(), 3u);
  for (const char* path : {"/files/maps/world.pak", "/files/readme.txt"})
    EXPECT_NE(std::find(fetched.begin(), fetched.end(), path), fetched.end()) << path;
  EXPECT_EQ(context.ReceivedBytes(), plan.fetchBytes);
  EXPECT_EQ(ReadFile(target / "maps/world.pak"), pak2);

  EXPECT_EQ(Run(RUN_KIND_UPDATE_CHECK), 1);
  EXPECT_TRUE(context.UpdatePlanned().UpToDate()) << log;
  // That release served one run: the next reads it afresh.
  server.ClearRequests();
  ASSERT_EQ(Run(RUN_KIND_DOWNLOAD, true), 1);
  EXPECT_EQ(ReleaseReads(), 0u);
  ASSERT_EQ(Run(RUN_KIND_DOWNLOAD, true), 1);
  EXPECT_GT(ReleaseReads(), 0u);
}

// A check that cannot read the release ends failed and leaves the folder a
// finished install (its work files gone), with no plan.
TEST_F(UpdateCheckRun, AFailedCheckLeavesTheInstallAsItWas) {
  Publish({{"a.bin", "abc", ""}});
  ASSERT_EQ(Run(RUN_KIND_DOWNLOAD), 1);
  Publish({{"a.bin", "abcd", ""}});
  server.SetFault("/allfilelist.data", Fault::WithStatus(404, "gone"));
  EXPECT_EQ(Run(RUN_KIND_UPDATE_CHECK), 0);
  EXPECT_EQ(context.State(), DOWNLOAD_STATE_FAILED);
  EXPECT_FALSE(context.UpdatePlanned().made);
  EXPECT_TRUE(HoldsCompleteInstall(target.path()));
  EXPECT_EQ(ReadFile(target / "a.bin"), "abc");
  // No checked release to take: the download reads the release itself.
  server.ClearRequests();
  Run(RUN_KIND_DOWNLOAD, true);
  EXPECT_GT(ReleaseReads(), 0u);
  EXPECT_EQ(context.State(), DOWNLOAD_STATE_FAILED);
}

}  // namespace
}  // namespace VodoZorezire
