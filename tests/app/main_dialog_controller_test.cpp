// The main dialog's controller with a recording view and recording services:
// every decision is checked through the calls it makes.
#include "app/main_dialog_controller.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/progress_details.h"
#include "app/recording_view.h"
#include "settings/res_strings.h"
#include "platform/directories.h"
#include "support/temp_dir.h"

namespace {

using namespace VodoZorezire;
using dialog_testing::Calls;
using dialog_testing::RecordingView;

class RecordingServices : public IDialogServices {
 public:
  explicit RecordingServices(Calls& calls) : m_calls(&calls) {}
  bool StartDownload(const std::string& dir, uint64_t limit) override {
    Add("start " + dir + " " + std::to_string(limit));
    return startSucceeds;
  }
  bool StartCheck(const std::string& dir, uint64_t limit, uint32_t runKind) override {
    const char* kind = runKind == RUN_KIND_VERIFY ? "verify " : runKind == RUN_KIND_REPAIR ? "repair " : "check ";
    Add(kind + dir + " " + std::to_string(limit));
    return startSucceeds;
  }
  VerifyReport CheckReport() override { return report; }
  bool FolderInUse() override { return folderInUse; }
  bool HoldsCompleteInstall(const std::string& dir) override { return dir == installed; }
  UpdatePlan UpdatePlanned() override { return plan; }
  uint64_t FetchedBytes() override { return fetched; }
  uint64_t UpdateSpaceNeeded(const UpdatePlan& planned) override { return planned.SpaceNeeded(); }
  void SetSpeedLimit(uint64_t limit) override { Add("limit " + std::to_string(limit)); }
  void StartPause() override { Add("pause"); }
  void GetProgress(DownloadProgress& out) override { out = progress; }
  uint32_t GetElapsedSeconds() override { return elapsed; }
  void ClearElapsed() override { Add("clear elapsed"); }
  DirectoryCheck CheckDirectory(const std::string&) override { return check; }
  DirectoryCheck CheckFolder(const std::string&) override {
    Add("check folder");
    return check == DirectoryCheck::NotEnoughSpace ? DirectoryCheck::Usable : check;
  }
  bool IsReadOnlyFolder(const std::string& dir) override { return dir == readOnly; }
  double FreeSpaceGB(const std::string&) override { return freeGB; }
  double RequiredSpaceGB() override { return 35; }
  ExtractStep ExtractNextPackage(const std::string&) override {
    Add("extract");
    if (steps.empty()) return ExtractStep::Finished;
    const ExtractStep step = steps.front();
    steps.erase(steps.begin());
    return step;
  }
  int ExtractionProgress() override { return 5000; }
  void ExtractionPosition(uint32_t* started, uint32_t* count) override {
    *started = 2;
    *count = 5;
  }
  bool LaunchInstaller(const std::string& dir) override {
    Add("launch " + dir);
    return launchSucceeds;
  }
  void StartInstallReport() override { Add("report"); }
  bool WaitInstallReport(unsigned ms) override {
    Add("wait report " + std::to_string(ms));
    return true;
  }
  void RegisterInstallation(const std::string&, bool desktop) override {
    Add(std::string("register ") + (desktop ? "with desktop" : "without desktop"));
  }
  void CreateContinueShortcut() override { Add("continue shortcut"); }
  void DeleteContinueShortcut() override { Add("delete continue shortcut"); }
  StoredSettings LoadSettings() override { return {loadedDir, loadedSetting, "free"}; }
  void SaveSettings(const std::string& dir, const NetworkSetting& setting) override {
    Add("save " + dir + (setting.EnableAutoRun ? " autorun" : ""));
  }
  void RegisterAutoRun(const NetworkSetting& setting) override {
    Add(std::string("register autorun") + (setting.EnableAutoRun ? " on" : " off"));
  }
  void UnregisterAutoRun() override { Add("unregister autorun"); }
  void PostEvent(int32_t seconds, const std::string& name) override {
    Add("event " + name + " " + std::to_string(seconds));
  }
  bool StartUpdaterDownload(const std::string& dir, const NetworkSetting& setting) override {
    Add("updater " + dir + " " + std::to_string(DownloadSpeedLimit(setting)));
    return updaterStarts;
  }
  void StopUpdater() override { Add("stop updater"); }
  UpdaterReport PollUpdater(DownloadProgress& progress) override {
    if (updaterReports.empty()) return UpdaterReport::Silent;
    const std::pair<UpdaterReport, DownloadProgress> next = updaterReports.front();
    updaterReports.erase(updaterReports.begin());
    if (next.first == UpdaterReport::Progress) progress = next.second;
    return next.first;
  }
  int64_t PerformanceCounter() override { return ticks; }
  int64_t PerformanceFrequency() override { return 1000; }

  bool startSucceeds = true;
  bool folderInUse = false;
  bool launchSucceeds = false;
  bool updaterStarts = false;
  DirectoryCheck check = DirectoryCheck::Usable;
  std::string readOnly;
  double freeGB = 100;
  uint32_t elapsed = 0;
  DownloadProgress progress;
  VerifyReport report;
  std::vector<ExtractStep> steps;
  std::vector<std::pair<UpdaterReport, DownloadProgress>> updaterReports;
  int64_t ticks = 0;
  std::string loadedDir;
  NetworkSetting loadedSetting;
  std::string installed;  // the folder that holds a finished install
  UpdatePlan plan;
  uint64_t fetched = 0;

 private:
  void Add(const std::string& call) { m_calls->Add(call); }
  Calls* m_calls;
};

class ControllerTest : public ::testing::Test {
 public:
  ControllerTest() : view(calls), services(calls) { services.loadedDir = dir.path(); }

  CMainDialogController& Make(bool startFlag = false) {
    controller.reset(new CMainDialogController(view, services, startFlag));
    controller->OnInitDialog();
    calls.log.clear();
    return *controller;
  }
  void Tick(uint32_t state) {
    services.progress.state = state;
    controller->OnTimer();
  }
  static std::string Entry(int id) { return GetResString(id); }

  testing_support::TempDir dir;
  Calls calls;
  RecordingView view;
  RecordingServices services;
  std::unique_ptr<CMainDialogController> controller;
};

// How each row reaches its shell state before its event.
enum class From { Idle, Running, Paused, RunningInstalling, PausedInstalling, Done };

struct Row {
  const char* name;
  From from;
  std::function<void(ControllerTest&)> arrange;  // the row's conditions
  std::function<void(CMainDialogController&, ControllerTest&)> event;
  std::vector<std::string> calls;  // in this order
  std::vector<std::string> absent;
  ShellState next;
};

class StateTable : public ControllerTest {
 protected:
  void Reach(From from) {
    Make();
    switch (from) {
      case From::Idle:
        break;
      case From::Running:
        controller->OnStartButton();
        Tick(DOWNLOAD_STATE_DOWNLOADING);
        break;
      case From::Paused:
        controller->OnStartButton();
        controller->OnStartButton();
        Tick(DOWNLOAD_STATE_PAUSED);
        break;
      case From::RunningInstalling:
        controller->OnStartButton();
        services.steps = {ExtractStep::Started};
        Tick(DOWNLOAD_STATE_SUCCEEDED);
        break;
      case From::PausedInstalling:
        controller->OnStartButton();
        services.steps = {ExtractStep::Started};
        Tick(DOWNLOAD_STATE_SUCCEEDED);
        controller->OnStartButton();
        break;
      case From::Done:
        controller->OnStartButton();
        Tick(DOWNLOAD_STATE_SUCCEEDED);  // nothing to extract; the launch fails
        break;
    }
    calls.log.clear();
  }
};

TEST_F(StateTable, EveryRow) {
  const auto press = [](CMainDialogController& c, ControllerTest&) { c.OnStartButton(); };
  const auto close = [](CMainDialogController& c, ControllerTest&) { c.OnClose(); };
  const auto tick = [](uint32_t state) {
    return [state](CMainDialogController& c, ControllerTest& t) {
      t.services.progress.state = state;
      c.OnTimer();
    };
  };
  const std::string folder = dir.path();
  const std::vector<Row> rows = {
      {"idle start",
       From::Idle,
       nullptr,
       press,
       {"start " + folder + " 0", "run controls", "range 0-10000", "face 1", "timer on", "event begin 0"},
       {},
       SHELL_STATE_RUNNING},
      {"idle start refused",
       From::Idle,
       [](ControllerTest& t) { t.services.check = DirectoryCheck::CannotCreate; },
       press,
       {"ask 提示: " + Entry(strings::kFolderMissing)},
       {"start " + folder + " 0", "timer on"},
       SHELL_STATE_IDLE},
      {"idle start fails",
       From::Idle,
       [](ControllerTest& t) { t.services.startSucceeds = false; },
       press,
       {"start " + folder + " 0", "ask 提示: " + Entry(strings::kStartFailed)},
       {"timer on", "event begin 0"},
       SHELL_STATE_IDLE},
      {"idle start on a folder another run holds",
       From::Idle,
       [](ControllerTest& t) {
         t.services.startSucceeds = false;
         t.services.folderInUse = true;
       },
       press,
       {"start " + folder + " 0",
        "ask 提示: 另一个下载进程正在使用下载目录" + folder + "，请等它结束后再试，或换一个下载目录！"},
       {"ask 提示: " + Entry(strings::kStartFailed), "timer on", "event begin 0"},
       SHELL_STATE_IDLE},
      {"idle start on a folder that cannot be written",
       From::Idle,
       [](ControllerTest& t) { t.services.check = DirectoryCheck::NotWritable; },
       press,
       {"read-only notice"},
       {"start " + folder + " 0", "timer on"},
       SHELL_STATE_IDLE},
      {"pause", From::Running, nullptr, press, {"enable start 0", "pause"}, {"timer off"}, SHELL_STATE_PAUSED},
      {"paused seen",
       From::Running,
       [](ControllerTest& t) {
         t.controller->OnStartButton();
         t.services.elapsed = 42;
       },
       tick(DOWNLOAD_STATE_PAUSED),
       {"timer off", "enable start 1", "face 2", "event pause_dl 42"},
       {},
       SHELL_STATE_PAUSED},
      {"resume",
       From::Paused,
       nullptr,
       press,
       {"start " + folder + " 0", "face 1", "timer on", "event resume 0"},
       {},
       SHELL_STATE_RUNNING},
      {"resume fails",
       From::Paused,
       [](ControllerTest& t) { t.services.startSucceeds = false; },
       press,
       {"ask 提示: " + Entry(strings::kStartFailed)},
       {"timer on", "event resume 0"},
       SHELL_STATE_PAUSED},
      {"failed seen",
       From::Running,
       [](ControllerTest& t) {
         t.services.elapsed = 7;
         t.services.progress.errorText = "种子文件下载失败";
       },
       tick(DOWNLOAD_STATE_FAILED),
       {"timer off", "clear elapsed", "event fail 7", "face 0", "failure 错误: 种子文件下载失败"},
       {},
       SHELL_STATE_IDLE},
      {"failed at the proxy",
       From::Running,
       [](ControllerTest& t) {
         t.services.progress.errorText = "种子文件下载失败";
         t.services.progress.failure.cause = FailureCause::Proxy;
       },
       tick(DOWNLOAD_STATE_FAILED),
       {"event fail 0", "face 0", "failure 错误: 种子文件下载失败\n" + Entry(strings::kProxyFailed)},
       {},
       SHELL_STATE_IDLE},
      {"extraction busy",
       From::Running,
       [](ControllerTest& t) { t.services.steps = {ExtractStep::Started}; },
       tick(DOWNLOAD_STATE_SUCCEEDED),
       {"status 下载成功！", "extract", "pos 5000", "status " + Entry(126) + " (2/5)"},
       {"report", "timer off"},
       SHELL_STATE_RUNNING},
      {"pause install",
       From::RunningInstalling,
       nullptr,
       press,
       {"timer off", "face 2", "status 安装已暂停", "event pause_uz 0"},
       {"pause"},
       SHELL_STATE_PAUSED},
      {"resume install",
       From::PausedInstalling,
       nullptr,
       press,
       {"face 1", "timer on", "event resume 0"},
       {"start " + folder + " 0"},
       SHELL_STATE_RUNNING},
      {"installed",
       From::Running,
       [](ControllerTest& t) { t.services.launchSucceeds = true; },
       tick(DOWNLOAD_STATE_SUCCEEDED),
       {"extract", "report", "face 3", "timer off", "status 安装完成，请点击启动运行游戏。", "register with desktop",
        "save " + folder, "event succeed 0", "unregister autorun", "hide folder", "launch " + folder, "show now",
        "wait report 3000", "exit 0"},
       {},
       SHELL_STATE_DONE},
      {"launch again",
       From::Done,
       [](ControllerTest& t) { t.services.launchSucceeds = true; },
       press,
       {"event succeed 0", "launch " + folder, "show now", "exit 0"},
       {},
       SHELL_STATE_DONE},
      {"launch fails", From::Done, nullptr, press, {"launch " + folder}, {"exit 0"}, SHELL_STATE_DONE},
      {"close idle",
       From::Idle,
       nullptr,
       close,
       {"save " + folder, "stop updater", "exit 0"},
       {"ask"},
       SHELL_STATE_IDLE},
      {"close done",
       From::Done,
       nullptr,
       close,
       {"save " + folder, "unregister autorun", "stop updater", "exit 0"},
       {},
       SHELL_STATE_DONE},
      {"close running, yes",
       From::Running,
       [](ControllerTest& t) { t.services.elapsed = 9; },
       close,
       {"save " + folder, "register autorun off", "clear elapsed", "event close 9", "continue shortcut", "stop updater",
        "exit 0"},
       {},
       SHELL_STATE_RUNNING},
      {"close paused, no",
       From::Paused,
       [](ControllerTest& t) { t.view.answer = false; },
       close,
       {"ask 取消确认: 关闭后如需继续下载，请重新运行，默认选择为同一目录自动续传，确定关闭？\n"},
       {"exit 0", "event close 0", "continue shortcut", "register autorun off"},
       SHELL_STATE_PAUSED},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    Reach(row.from);
    if (row.arrange) row.arrange(*this);
    calls.log.clear();
    row.event(*controller, *this);
    EXPECT_TRUE(calls.InOrder(row.calls)) << calls.Text();
    for (const std::string& call : row.absent) EXPECT_FALSE(calls.Has(call)) << call << " in " << calls.Text();
    EXPECT_EQ(controller->shellState(), row.next);
    view.answer = true;
    services = RecordingServices(calls);
    services.loadedDir = dir.path();
  }
}

TEST_F(ControllerTest, EmptyFolderIsRefusedInEveryState) {
  for (int presses = 0; presses < 3; ++presses) {
    Make();
    for (int i = 0; i < presses; ++i) controller->OnStartButton();
    const ShellState before = controller->shellState();
    controller->OnEditChange("");  // ignored unless idle
    if (before != SHELL_STATE_IDLE) continue;
    calls.log.clear();
    controller->OnStartButton();
    EXPECT_EQ(calls.log, std::vector<std::string>{"ask 提示: " + Entry(strings::kChooseSavePath)});
  }
}

TEST_F(ControllerTest, NotEnoughSpaceNamesTheRequiredSize) {
  Make();
  services.check = DirectoryCheck::NotEnoughSpace;
  controller->OnStartButton();
  EXPECT_TRUE(calls.Has("ask 提示: 磁盘空间不足，安装包最小需要35GB空间，请换一个下载目录！")) << calls.Text();
  EXPECT_EQ(controller->shellState(), SHELL_STATE_IDLE);
}

TEST_F(ControllerTest, StartWritesTheChannelTagAndAppliesTheLimit) {
  services.loadedSetting.EnableDownloadSpeed = true;
  services.loadedSetting.DownloadSpeed = 100000;
  Make();
  controller->OnStartButton();
  EXPECT_TRUE(calls.Has("start " + dir.path() + " 102400000")) << calls.Text();
  EXPECT_EQ(testing_support::ReadFile(dir / "Data/xvedf"), "DjJosnr=");
}

// Each state's line, and the progress bar while downloading.
TEST_F(ControllerTest, TimerStepPerState) {
  Make();
  controller->OnStartButton();
  services.progress.currentIndex = 2;
  services.progress.fileCount = 10;
  services.progress.progress = 0.25f;
  services.progress.speed = 2048;
  services.progress.bytesPerSecond = 2048;
  services.progress.currentName = "Data/a.pak";
  for (uint32_t state = 0; state <= 14; ++state) {
    if (state == DOWNLOAD_STATE_SUCCEEDED || state == DOWNLOAD_STATE_FAILED || state == DOWNLOAD_STATE_PAUSED)
      continue;  // transitions, below
    SCOPED_TRACE(state);
    calls.log.clear();
    Tick(state);
    std::string line = DownloadStateText(state);
    if (state == DOWNLOAD_STATE_DOWNLOADING) line = "[3/10|25.0%|2.00KB/s]正在下载Data/a.pak...";
    if (state == DOWNLOAD_STATE_MERGING) line = "[3/10]正在合并文件Data/a.pak...";
    EXPECT_TRUE(calls.Has("status " + line)) << calls.Text();
    const bool bar = state == DOWNLOAD_STATE_DOWNLOADING || state == DOWNLOAD_STATE_MERGING;
    EXPECT_EQ(calls.Has("pos 2500"), bar);
    EXPECT_EQ(calls.Has("enable start 0"), state == DOWNLOAD_STATE_MERGING);
    EXPECT_FALSE(calls.Has("timer off"));
    EXPECT_EQ(controller->lastState(), state);
  }
}

TEST_F(ControllerTest, TransitionsFireOnce) {
  Make();
  controller->OnStartButton();
  controller->OnStartButton();
  Tick(DOWNLOAD_STATE_PAUSED);
  Tick(DOWNLOAD_STATE_PAUSED);
  EXPECT_EQ(calls.Count("event pause_dl 0"), 1);

  controller->OnStartButton();
  Tick(DOWNLOAD_STATE_FAILED);
  Tick(DOWNLOAD_STATE_FAILED);
  EXPECT_EQ(calls.Count("event fail 0"), 1);
  EXPECT_EQ(calls.Count("failure 错误: "), 1);

  // After a failure the start begins a new run and the fields stay hidden.
  calls.log.clear();
  controller->OnStartButton();
  EXPECT_TRUE(calls.Has("event begin 0"));
  services.steps = {ExtractStep::Started, ExtractStep::Busy};
  Tick(DOWNLOAD_STATE_SUCCEEDED);
  Tick(DOWNLOAD_STATE_SUCCEEDED);
  Tick(DOWNLOAD_STATE_SUCCEEDED);
  EXPECT_EQ(calls.Count("status 下载成功！"), 1);
  EXPECT_EQ(calls.Count("extract"), 3);
  EXPECT_EQ(calls.Count("report"), 1);
  EXPECT_EQ(controller->shellState(), SHELL_STATE_DONE);
}

// Install time is measured in segments around each install pause; both
// "pause_uz" and "succeed" carry the segments plus the download seconds.
TEST_F(ControllerTest, InstallSegmentsAndPostedTimes) {
  Make();
  controller->OnStartButton();
  services.elapsed = 100;
  services.ticks = 0;
  services.steps = {ExtractStep::Started};
  Tick(DOWNLOAD_STATE_SUCCEEDED);  // download took 100 s; install timing opens at 0
  services.ticks = 5500;
  controller->OnStartButton();  // install paused after 5.5 s
  EXPECT_TRUE(calls.Has("event pause_uz 105")) << calls.Text();
  EXPECT_EQ(controller->installSegments(), std::vector<int64_t>{5});

  services.ticks = 60000;
  controller->OnStartButton();  // resume: the timing opens again on the next tick
  services.steps = {ExtractStep::Busy};
  Tick(DOWNLOAD_STATE_SUCCEEDED);
  services.ticks = 63000;
  services.launchSucceeds = true;
  Tick(DOWNLOAD_STATE_SUCCEEDED);  // finished 3 s after the resume
  EXPECT_EQ(controller->installSegments(), (std::vector<int64_t>{5, 3}));
  EXPECT_TRUE(calls.Has("event succeed 108")) << calls.Text();
}

TEST_F(ControllerTest, EditChangeIsUndoneOutsideIdle) {
  Make();
  controller->OnEditChange("D:\\Games");
  EXPECT_EQ(controller->targetDir(), "D:\\Games");
  EXPECT_TRUE(calls.log.empty());

  controller->OnEditChange(dir.path());
  controller->OnStartButton();
  controller->OnStartButton();  // paused
  calls.log.clear();
  controller->OnEditChange(dir.path() + "x");
  EXPECT_EQ(calls.log, std::vector<std::string>{"restore folder " + dir.path()});
  EXPECT_EQ(controller->targetDir(), dir.path());
  calls.log.clear();
  controller->OnEditChange(dir.path());  // the restore's own change
  EXPECT_TRUE(calls.log.empty());
}

TEST_F(ControllerTest, BrowseRetriesReadOnlyAndAppendsTheGameFolder) {
  Make();
  const std::string games = std::string("games") + platform::NativeSeparator();
  view.folders = {"ro", games};
  services.readOnly = "ro";
  controller->OnBrowse();
  EXPECT_TRUE(calls.InOrder({"browse", "read-only notice", "browse", "folder " + games})) << calls.Text();
  EXPECT_EQ(controller->targetDir(), games + Entry(strings::kGameFolder));
  EXPECT_TRUE(calls.Has("free space " + FormatFreeSpaceLine(100)));

  calls.log.clear();
  services.freeGB = 34.9;
  view.folders = {"/small"};
  controller->OnBrowse();
  EXPECT_EQ(controller->targetDir(), Entry(strings::kChooseSavePath));
  EXPECT_TRUE(calls.Has("ask 提示: 磁盘空间不足，安装包最小需要35GB空间，请换一个下载目录！"));

  calls.log.clear();
  controller->OnBrowse();  // cancelled
  EXPECT_EQ(calls.log, std::vector<std::string>{"browse"});
  EXPECT_EQ(controller->targetDir(), Entry(strings::kChooseSavePath));
}

TEST_F(ControllerTest, NetworkSettingsApplyTheLimitOnlyWhenConfirmed) {
  Make();
  controller->OnNetworkSettings();  // cancelled
  EXPECT_EQ(calls.log, std::vector<std::string>{"network settings"});

  view.editSettings = [](NetworkSetting& s) {
    s.EnableDownloadSpeed = true;
    s.DownloadSpeed = 100000;
  };
  calls.log.clear();
  controller->OnNetworkSettings();
  EXPECT_TRUE(calls.InOrder({"limit 102400000", "unregister autorun"})) << calls.Text();
  EXPECT_EQ(controller->setting().DownloadSpeed, 100000u);

  view.editSettings = [](NetworkSetting& s) {
    s.EnableDownloadSpeed = false;
    s.EnableAutoRun = true;
  };
  calls.log.clear();
  controller->OnNetworkSettings();
  EXPECT_TRUE(calls.Has("limit 0"));
  EXPECT_FALSE(calls.Has("unregister autorun"));
  EXPECT_FALSE(calls.Has("save " + dir.path()));  // the file is written later
}

TEST_F(ControllerTest, MinimiseHidesToTrayOnlyWhileARunIsActive) {
  Make();
  controller->OnMinimise();
  controller->OnStartButton();
  controller->OnMinimise();
  controller->OnStartButton();
  controller->OnMinimise();
  EXPECT_EQ(calls.Count("minimise"), 1);
  EXPECT_EQ(calls.Count("tray"), 2);
}

TEST_F(ControllerTest, TrayExitFollowsTheExitRules) {
  Make();
  controller->OnStartButton();
  view.answer = false;
  calls.log.clear();
  controller->OnTrayExit();
  EXPECT_FALSE(calls.Has("exit 0"));
  view.answer = true;
  controller->OnTrayExit();
  EXPECT_TRUE(calls.InOrder({"register autorun off", "save " + dir.path(), "stop updater", "exit 0"}));
  EXPECT_FALSE(calls.Has("continue shortcut"));
}

TEST_F(ControllerTest, AutorunStartUsesTheUpdaterWhenItStarts) {
  Make(true);
  EXPECT_EQ(controller->shellState(), SHELL_STATE_IDLE);  // the seam said no
  services.updaterStarts = true;
  controller.reset(new CMainDialogController(view, services, true));
  controller->OnInitDialog();
  EXPECT_EQ(controller->shellState(), SHELL_STATE_RUNNING);
  EXPECT_TRUE(calls.InOrder({"updater " + dir.path() + " 0", "run controls", "face 1"}));

  // The updater runs outside the context: an updater that says nothing
  // leaves the bar moving under "working in the background", never the
  // idle engine's "about to start"; the window stays running until a
  // confirmed close, which stops the updater before the process ends.
  EXPECT_TRUE(calls.InOrder({"run controls", "status 正在后台更新…", "bar moving", "taskbar moving 0"}))
      << calls.Text();
  calls.log.clear();
  Tick(DOWNLOAD_STATE_IDLE);
  Tick(DOWNLOAD_STATE_IDLE);
  EXPECT_FALSE(calls.Has(std::string("status ") + DownloadStateText(DOWNLOAD_STATE_IDLE))) << calls.Text();
  EXPECT_FALSE(calls.Has("timer off"));
  EXPECT_EQ(controller->shellState(), SHELL_STATE_RUNNING);
  controller->OnClose();
  EXPECT_TRUE(calls.InOrder({"register autorun off", "continue shortcut", "stop updater", "exit 0"})) << calls.Text();
}

// The window opens on what the settings file holds, and an autorun start
// hands the updater that folder and its speed cap, whatever the services
// were told before.
TEST_F(ControllerTest, OpeningShowsTheStoredFolderAndHandsItToTheUpdater) {
  services.loadedSetting.EnableDownloadSpeed = true;
  services.loadedSetting.DownloadSpeed = 100000;
  controller.reset(new CMainDialogController(view, services, false));
  controller->OnInitDialog();
  EXPECT_TRUE(calls.InOrder({"folder " + dir.path(), "free space free", "hide progress"})) << calls.Text();
  EXPECT_FALSE(calls.Has("updater " + dir.path() + " 102400000"));

  calls.log.clear();
  services.updaterStarts = true;
  controller.reset(new CMainDialogController(view, services, true));
  controller->OnInitDialog();
  EXPECT_TRUE(calls.InOrder({"folder " + dir.path(), "updater " + dir.path() + " 102400000", "run controls"}))
      << calls.Text();
}

// The failure box names the cause in plain words and the first failing
// files; the stage's own words stay its first line.
TEST_F(ControllerTest, FailureBoxSaysTheCauseAndTheFiles) {
  const std::string stage = "种子文件下载失败";
  const std::string heading = "\n" + Entry(strings::kFailedFiles);
  const struct {
    const char* name;
    FailureCause cause;
    std::string server;
    std::vector<std::string> files;
    uint32_t count;
    std::string expected;
  } cases[] = {
      {"no cause known", FailureCause::None, "", {}, 0, stage},
      {"refused connection",
       FailureCause::Unreachable,
       "127.0.0.1:8080",
       {},
       0,
       stage + "\n无法连接到下载服务器（127.0.0.1:8080），请检查网络连接后重试。"},
      {"no server named",
       FailureCause::Unreachable,
       "",
       {},
       0,
       stage + "\n无法连接到下载服务器，请检查网络连接后重试。"},
      {"certificate",
       FailureCause::CertificateUntrusted,
       "update.example:443",
       {},
       0,
       stage + "\n下载服务器（update.example:443）的证书不受信任，为了安全已停止下载。"},
      {"no such file",
       FailureCause::NoSuchFile,
       "",
       {"seed.data"},
       1,
       stage + "\n" + Entry(strings::kCauseNoSuchFile) + heading + "\nseed.data"},
      {"disk full", FailureCause::DiskFull, "", {}, 0, stage + "\n" + Entry(strings::kCauseDiskFull)},
      {"signature", FailureCause::SignatureInvalid, "", {}, 0, stage + "\n" + Entry(strings::kCauseSignature)},
      {"damaged, more than named",
       FailureCause::Damaged,
       "",
       {"a.pak", "地图/b.pak", "c.pak"},
       5,
       stage + "\n" + Entry(strings::kCauseDamaged) + heading + "\na.pak\n地图/b.pak\nc.pak\n……共5个文件"},
      {"other cause, files", FailureCause::Other, "", {"x.bin"}, 1, stage + heading + "\nx.bin"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DownloadProgress progress;
    progress.errorText = stage;
    progress.failure.cause = c.cause;
    progress.failure.server = c.server;
    progress.failure.files = c.files;
    progress.failure.fileCount = c.count;
    EXPECT_EQ(FailureBoxText(progress), c.expected);
  }
}

// "重试" starts a new run at once; one that fails again gets its own box, and
// "关闭" leaves the window idle. The box is given the run's log.
TEST_F(ControllerTest, RetryFromTheFailureBoxStartsAgain) {
  Make();
  controller->OnStartButton();
  services.progress.errorText = "种子文件下载失败";
  services.progress.failure.logPath = "/games/Tarvo/DL/log.txt";
  view.failureAnswers = {FailureAnswer::Retry, FailureAnswer::Close};
  calls.log.clear();
  Tick(DOWNLOAD_STATE_FAILED);
  EXPECT_TRUE(
      calls.InOrder({"event fail 0", "face 0", "failure 错误: 种子文件下载失败", "failure log /games/Tarvo/DL/log.txt",
                     "start " + dir.path() + " 0", "run controls", "face 1", "timer on", "event begin 0"}))
      << calls.Text();
  EXPECT_EQ(controller->shellState(), SHELL_STATE_RUNNING);

  // The new run fails before the next tick sees it running.
  Tick(DOWNLOAD_STATE_FAILED);
  EXPECT_EQ(calls.Count("failure 错误: 种子文件下载失败"), 2) << calls.Text();
  EXPECT_EQ(calls.Count("event begin 0"), 1);
  EXPECT_EQ(controller->shellState(), SHELL_STATE_IDLE);
  Tick(DOWNLOAD_STATE_FAILED);
  EXPECT_EQ(calls.Count("failure 错误: 种子文件下载失败"), 2);
}

// What the window shows of a download: the status line fitted to the bar
// with the smoothed speed, the panel under it, the taskbar button.
TEST_F(ControllerTest, DownloadingShowsThePanelAndAFittedStatusLine) {
  Make();
  controller->OnStartButton();
  DownloadProgress& p = services.progress;
  p.currentIndex = 56;
  p.filesDone = 55;  // one of the files begun is not whole yet
  p.fileCount = 120;
  p.progress = 0.0354f;
  p.speed = 700 * 1024;  // the engine's raw figure: not shown
  p.bytesPerSecond = 2048 * 1024;
  p.doneBytes = 1331439862;    // 1.24 GB
  p.totalBytes = 37580963840;  // 35.0 GB
  p.secondsLeft = 12 * 60 + 10;
  p.currentName = "地图资源/北方大陆/冰雪高原/世界地图数据.pak";
  Tick(DOWNLOAD_STATE_DOWNLOADING);
  // The figures' room is kept at their widest ("[120/120|100.0%|8888.88KB/s]"),
  // so the name keeps its cut while they change.
  const std::string line = "[57/120|3.5%|2048.00KB/s]正在下载世界….pak...";
  EXPECT_TRUE(calls.Has("status " + line)) << calls.Text();
  EXPECT_TRUE(calls.Has("details 1.24 GB / 35.0 GB    剩余约 12 分钟\n已完成 55 / 120 个文件")) << calls.Text();
  EXPECT_TRUE(calls.Has("taskbar normal 354")) << calls.Text();

  // While the time left is unknown the panel leaves it out; a slower speed
  // and another share leave the name as it was cut.
  calls.log.clear();
  p.secondsLeft = -1;
  p.bytesPerSecond = 12 * 1024;
  p.progress = 0.1f;
  Tick(DOWNLOAD_STATE_DOWNLOADING);
  EXPECT_TRUE(calls.Has("status [57/120|10.0%|12.00KB/s]正在下载世界….pak...")) << calls.Text();
  EXPECT_TRUE(calls.Has("details 1.24 GB / 35.0 GB\n已完成 55 / 120 个文件")) << calls.Text();

  // Paused: the amounts stay (the engine's counters start over), without
  // speed or time left; the button offers to go on; the taskbar is paused.
  controller->OnStartButton();
  calls.log.clear();
  services.progress = DownloadProgress();
  Tick(DOWNLOAD_STATE_PAUSED);
  EXPECT_TRUE(calls.InOrder({"face 2", "details 1.24 GB / 35.0 GB\n已完成 55 / 120 个文件", "taskbar paused 1000"}))
      << calls.Text();
}

// The network went away: the line says so with the time waited, the panel
// keeps what is done, the button still pauses; the run goes on by itself.
TEST_F(ControllerTest, WaitingForTheNetworkShowsTheTimeWaitedAndGoesOnByItself) {
  Make();
  controller->OnStartButton();
  DownloadProgress& p = services.progress;
  p.filesDone = 40;
  p.fileCount = 107;
  p.progress = 0.25f;
  p.doneBytes = 131072000;  // 125 MB
  p.totalBytes = 524288000;
  p.networkWaitSeconds = 75;
  calls.log.clear();
  Tick(DOWNLOAD_STATE_WAITING_FOR_NETWORK);
  EXPECT_TRUE(calls.InOrder({"status 网络连接已断开，正在等待重新连接…（已等待 1:15）", "pos 2500",
                             "details 125 MB / 500 MB\n已完成 40 / 107 个文件", "taskbar paused 2500"}))
      << calls.Text();
  EXPECT_FALSE(calls.Has("timer off")) << calls.Text();
  for (const std::string& call : calls.log) EXPECT_NE(call.rfind("failure", 0), 0u) << call;
  EXPECT_EQ(controller->shellState(), SHELL_STATE_RUNNING);
  calls.log.clear();
  p.currentName = "a.pak";
  Tick(DOWNLOAD_STATE_DOWNLOADING);
  EXPECT_TRUE(calls.Has("taskbar normal 2500")) << calls.Text();
}

TEST_F(ControllerTest, AFailureShowsOnTheTaskbarAndFromTheTray) {
  Make();
  controller->OnStartButton();
  services.progress.progress = 0.5f;
  Tick(DOWNLOAD_STATE_DOWNLOADING);
  services.progress.errorText = "种子文件下载失败";
  Tick(DOWNLOAD_STATE_FAILED);
  EXPECT_TRUE(
      calls.InOrder({"taskbar error 5000", "tray error 下载失败: 种子文件下载失败", "failure 错误: 种子文件下载失败"}))
      << calls.Text();
}

TEST_F(ControllerTest, UnpackingNamesWhichArchiveOfHowManyAndTheEndIsAnnounced) {
  Make();
  controller->OnStartButton();
  services.progress.currentIndex = 3;
  services.progress.fileCount = 6;
  services.progress.doneBytes = 5064622;
  services.progress.totalBytes = 10905190;
  Tick(DOWNLOAD_STATE_DOWNLOADING);
  services.progress = DownloadProgress();  // the engine clears its counters at the end
  services.steps = {ExtractStep::Started};
  Tick(DOWNLOAD_STATE_SUCCEEDED);
  EXPECT_TRUE(calls.Has("details 10.4 MB / 10.4 MB\n已完成 6 / 6 个文件")) << calls.Text();
  EXPECT_TRUE(calls.Has("status " + Entry(strings::kExtracting) + " (2/5)")) << calls.Text();
  EXPECT_TRUE(calls.Has("taskbar normal 5000")) << calls.Text();
  calls.log.clear();
  Tick(DOWNLOAD_STATE_SUCCEEDED);  // the last archive done
  EXPECT_TRUE(calls.InOrder(
      {"status 安装完成，请点击启动运行游戏。", "taskbar none 0", "tray info 游戏已就绪: 安装完成，正在启动游戏。"}))
      << calls.Text();
}

// Our updater reports its run; the window shows it as one of its own and,
// once the updater is gone, what came of it.
TEST_F(ControllerTest, UpdaterReportsAreShownLikeARun) {
  services.updaterStarts = true;
  Make(true);
  DownloadProgress report;
  report.state = DOWNLOAD_STATE_DOWNLOADING;
  report.currentIndex = 1;
  report.filesDone = 1;
  report.fileCount = 4;
  report.progress = 0.25f;
  report.bytesPerSecond = 512 * 1024;
  report.doneBytes = 1024 * 1024;
  report.totalBytes = 4 * 1024 * 1024;
  report.secondsLeft = 6;
  report.currentName = "Data/world.pak";
  DownloadProgress done = report;
  done.state = DOWNLOAD_STATE_SUCCEEDED;
  services.updaterReports = {{UpdaterReport::Silent, {}},
                             {UpdaterReport::Progress, report},
                             {UpdaterReport::Silent, {}},
                             {UpdaterReport::Progress, done},
                             {UpdaterReport::Ended, {}}};
  for (int i = 0; i < 5; ++i) controller->OnTimer();
  EXPECT_TRUE(calls.InOrder({"bar still", "status [2/4|25.0%|512.00KB/s]正在下载Data/world.pak...", "pos 2500",
                             "details 1.00 MB / 4.00 MB    剩余不到 1 分钟\n已完成 1 / 4 个文件", "status 下载成功！",
                             "pos 10000", "details 1.00 MB / 4.00 MB\n已完成 1 / 4 个文件", "bar still", "pos 10000",
                             "status 下载成功！", "extract", "timer off", "status 安装完成，请点击启动运行游戏。"}))
      << calls.Text();
  EXPECT_FALSE(calls.Has(std::string("status ") + DownloadStateText(DOWNLOAD_STATE_IDLE))) << calls.Text();

  // An updater that never said anything: after it ends the line says so
  // and the bar stops.
  Make(true);
  services.updaterReports = {{UpdaterReport::Silent, {}}, {UpdaterReport::Ended, {}}};
  controller->OnTimer();
  controller->OnTimer();
  EXPECT_TRUE(calls.InOrder({"timer off", "bar still", "taskbar none 0", "status 后台更新已结束"})) << calls.Text();
}

// The updater's success is a download like one of the window's own: the
// archives are unpacked step by step with the same pause, the game is
// registered (which removes the continue shortcut), and only then is the
// game offered, not started.
TEST_F(ControllerTest, AnUpdatersSuccessIsInstalledBeforeTheGameIsOffered) {
  services.updaterStarts = true;
  Make(true);
  DownloadProgress done;
  done.state = DOWNLOAD_STATE_SUCCEEDED;
  done.totalBytes = 4096;
  services.updaterReports = {{UpdaterReport::Progress, done}, {UpdaterReport::Ended, {}}};
  services.steps = {ExtractStep::Started, ExtractStep::Busy, ExtractStep::Started};
  controller->OnTimer();
  controller->OnTimer();
  EXPECT_TRUE(controller->installing());
  EXPECT_EQ(controller->shellState(), SHELL_STATE_RUNNING);
  EXPECT_TRUE(calls.InOrder({"extract", "pos 5000", "status 正在解压并安装package文件 (2/5)"})) << calls.Text();
  EXPECT_FALSE(calls.Has("register with desktop")) << calls.Text();

  controller->OnStartButton();  // a pause holds the next archive
  EXPECT_EQ(controller->shellState(), SHELL_STATE_PAUSED);
  EXPECT_TRUE(calls.InOrder({"timer off", "face 2", "status 安装已暂停", "event pause_uz 0"})) << calls.Text();
  calls.log.clear();
  controller->OnStartButton();
  EXPECT_TRUE(calls.InOrder({"face 1", "timer on", "event resume 0"})) << calls.Text();
  for (int i = 0; i < 3; ++i) controller->OnTimer();
  EXPECT_EQ(calls.Count("extract"), 3) << calls.Text();
  EXPECT_EQ(controller->shellState(), SHELL_STATE_DONE);
  EXPECT_TRUE(calls.InOrder({"report", "face 3", "timer off", "status 安装完成，请点击启动运行游戏。",
                             "register with desktop", "save " + dir.path()}))
      << calls.Text();
  EXPECT_FALSE(calls.Has("launch " + dir.path())) << calls.Text();
}

// Once the updater is gone nothing runs: the big button shows what it does
// at rest after a run of the window's own (start the game after a success,
// start a download otherwise), never a pause, and pressing it does that.
TEST_F(ControllerTest, AnEndedUpdaterLeavesTheButtonAtRest) {
  DownloadProgress done;
  done.state = DOWNLOAD_STATE_SUCCEEDED;
  DownloadProgress failed;
  failed.state = DOWNLOAD_STATE_FAILED;
  const std::string folder = dir.path();
  const std::vector<std::string> atRest = {"timer off", "enable start 1", "face 0", "status 后台更新已结束"};
  const struct {
    const char* name;
    std::vector<std::pair<UpdaterReport, DownloadProgress>> reports;
    ShellState state;
    std::vector<std::string> ended;  // in this order
    std::vector<std::string> onPress;
  } cases[] = {
      // Installed first (nothing to unpack here), then the game offered.
      {"succeeded",
       {{UpdaterReport::Progress, done}, {UpdaterReport::Ended, {}}},
       SHELL_STATE_DONE,
       {"enable start 1", "status 下载成功！", "extract", "report", "face 3", "timer off",
        "status 安装完成，请点击启动运行游戏。", "register with desktop"},
       {"event succeed 0", "unregister autorun", "hide folder", "launch " + folder}},
      {"said nothing",
       {{UpdaterReport::Silent, {}}, {UpdaterReport::Ended, {}}},
       SHELL_STATE_IDLE,
       atRest,
       {"start " + folder + " 0", "face 1", "timer on", "event begin 0"}},
      {"failed",
       {{UpdaterReport::Progress, failed}, {UpdaterReport::Ended, {}}},
       SHELL_STATE_IDLE,
       atRest,
       {"start " + folder + " 0", "face 1", "timer on", "event begin 0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    services.updaterStarts = true;
    Make(true);
    services.updaterReports = c.reports;
    controller->OnTimer();
    controller->OnTimer();
    EXPECT_EQ(controller->shellState(), c.state);
    EXPECT_TRUE(calls.InOrder(c.ended)) << calls.Text();
    EXPECT_FALSE(calls.Has("face 1")) << calls.Text();
    EXPECT_FALSE(calls.Has("launch " + folder)) << "the game started unasked";

    // A close asks nothing and leaves no shortcut to continue.
    calls.log.clear();
    controller->OnClose();
    EXPECT_TRUE(calls.InOrder({"save " + folder, "stop updater", "exit 0"})) << calls.Text();
    EXPECT_FALSE(calls.Has("continue shortcut")) << calls.Text();
    for (const std::string& call : calls.log) EXPECT_NE(call.rfind("ask 取消确认", 0), 0u) << call;

    calls.log.clear();
    controller->OnStartButton();
    EXPECT_TRUE(calls.InOrder(c.onPress)) << calls.Text();
    if (c.state != SHELL_STATE_IDLE) continue;
    // The window's own run is watched now, not the updater that is gone.
    services.progress.currentName = "Data/world.pak";
    Tick(DOWNLOAD_STATE_DOWNLOADING);
    EXPECT_TRUE(calls.Has("status [1/0|0.0%|0.00KB/s]正在下载Data/world.pak...")) << calls.Text();
  }
}

TEST(ProgressDetails, SizesAndTimesAsThePlayerReadsThem) {
  const std::vector<std::pair<uint64_t, std::string>> sizes = {
      {0, "0.00 KB"},          {512 * 1024, "512 KB"},      {1023 * 1024, "1.00 MB"},    {12998246, "12.4 MB"},
      {1331439862, "1.24 GB"}, {37580963840ull, "35.0 GB"}, {214748364800ull, "200 GB"},
  };
  for (const auto& size : sizes) EXPECT_EQ(FormatSize(size.first), size.second) << size.first;
  const std::vector<std::pair<double, std::string>> times = {
      {-1, ""},
      {0, "剩余不到 1 分钟"},
      {59, "剩余不到 1 分钟"},
      {89, "剩余约 1 分钟"},
      {12 * 60 + 10, "剩余约 12 分钟"},
      {3600, "剩余约 1 小时"},
      {3600 + 5 * 60, "剩余约 1 小时 5 分钟"},
  };
  for (const auto& time : times) EXPECT_EQ(FormatTimeLeft(time.first), time.second) << time.first;
}

}  // namespace

namespace {

VerifyReport Found(uint64_t intact, uint64_t damaged, uint64_t missing, uint64_t repairBytes,
                   std::vector<std::string> unlisted = {}) {
  VerifyReport report;
  report.intact = intact;
  report.damaged = damaged;
  report.missing = missing;
  for (uint64_t i = 0; i < damaged + missing; ++i) {
    CheckedFile file;
    file.name = "Data/f" + std::to_string(i);
    file.finding = i < damaged ? Finding::Damaged : Finding::Missing;
    report.wrong.push_back(file);
  }
  report.repairBytes = repairBytes;
  report.unlisted = std::move(unlisted);
  report.checked = true;
  return report;
}

}  // namespace

// The settings menu's verify and repair, from the verify's end to the final
// box: whether it asks, whether it fetches, what the box says, and where the
// window rests afterwards (the button launches a whole game, or offers a
// start again after a refused repair). It never launches or exits itself.
TEST_F(ControllerTest, VerifyAndRepairFlow) {
  const uint64_t MB = 1024 * 1024;
  const std::string caption = "ask " + Entry(strings::kRepairTitle) + ": ";
  const struct {
    const char* name;
    VerifyReport found;
    bool answer;
    bool asks;
    bool repairs;
    std::string megabytes;  // in the question
    std::string box;
    ShellState rest;
    uint64_t fetched = 0;  // what the repair's run received
  } rows[] = {
      {"intact", Found(120, 0, 0, 0), true, false, false, "0.0", "校验完成：120 个文件全部完好，无需修复。",
       SHELL_STATE_DONE},
      {"small damage is repaired without a question", Found(118, 1, 1, 30 * MB), false, false, true, "30.0",
       "校验完成：发现 1 个文件损坏、1 个文件缺失，已全部修复（下载 30.0 MB）。", SHELL_STATE_DONE, 30 * MB},
      // A rebuild by blocks fetches a damaged block, not the whole file.
      {"the box tells the bytes received, not the files' sizes", Found(118, 1, 0, 12 * MB), false, false, true, "12.0",
       "校验完成：发现 1 个文件损坏、0 个文件缺失，已全部修复（下载 0.1 MB）。", SHELL_STATE_DONE, 89 * 1024},
      {"exactly 100 MB needs no question", Found(118, 2, 0, 100 * MB), false, false, true, "100.0",
       "校验完成：发现 2 个文件损坏、0 个文件缺失，已全部修复（下载 100.0 MB）。", SHELL_STATE_DONE, 100 * MB},
      {"a large repair asked and accepted", Found(100, 3, 17, 2560 * MB + MB / 2), true, true, true, "2560.5",
       "校验完成：发现 3 个文件损坏、17 个文件缺失，已全部修复（下载 2560.5 MB）。", SHELL_STATE_DONE,
       2560 * MB + MB / 2},
      {"a large repair declined", Found(100, 3, 17, 2560 * MB), false, true, false, "2560.0",
       "校验完成：发现 3 个文件损坏、17 个文件缺失，未修复。可随时从设置菜单再次校验并修复。", SHELL_STATE_IDLE},
      {"the player's own files are named as kept", Found(120, 0, 0, 0, {"mods/a.txt", "shots/b.png"}), true, false,
       false, "0.0", "校验完成：120 个文件全部完好，无需修复。\n另有 2 个文件不属于本游戏版本，已保留，未做改动。",
       SHELL_STATE_DONE},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Make();
    services.report = row.found;
    services.fetched = 0;
    view.answer = row.answer;
    controller->OnVerifyAndRepair();
    EXPECT_TRUE(calls.InOrder({"verify " + dir.path() + " 0", "run controls", "range 0-10000",
                               "status 正在校验游戏文件…", "face 1", "timer on"}))
        << calls.Text();
    EXPECT_EQ(controller->shellState(), SHELL_STATE_RUNNING);
    services.progress.progress = 0.4f;
    Tick(DOWNLOAD_STATE_VERIFYING);
    EXPECT_TRUE(calls.InOrder({"status [40.0%|0.00KB/s]正在校验游戏文件…", "pos 4000", "taskbar normal 4000"}))
        << calls.Text();
    calls.log.clear();
    Tick(DOWNLOAD_STATE_SUCCEEDED);
    const std::string question = caption + "发现 " + std::to_string(row.found.damaged) + " 个文件损坏、" +
                                 std::to_string(row.found.missing) + " 个文件缺失，需要下载 " + row.megabytes +
                                 " MB，是否修复？";
    EXPECT_EQ(calls.Has(question), row.asks) << calls.Text();
    EXPECT_EQ(calls.Has("repair " + dir.path() + " 0"), row.repairs) << calls.Text();
    EXPECT_FALSE(calls.Has(std::string("status ") + DownloadStateText(DOWNLOAD_STATE_SUCCEEDED))) << calls.Text();
    if (row.repairs) {
      EXPECT_EQ(controller->shellState(), SHELL_STATE_RUNNING);
      EXPECT_FALSE(calls.Has(caption + row.box)) << calls.Text();
      Tick(DOWNLOAD_STATE_DOWNLOADING);
      services.fetched = row.fetched;
      Tick(DOWNLOAD_STATE_SUCCEEDED);
      EXPECT_TRUE(calls.Has("extract")) << calls.Text();
    }
    EXPECT_TRUE(calls.Has(caption + row.box)) << calls.Text();
    EXPECT_EQ(calls.Count(caption + row.box), 1);
    EXPECT_EQ(controller->shellState(), row.rest);
    EXPECT_FALSE(controller->repairing());
    EXPECT_TRUE(calls.InOrder({"timer off", "face " + std::to_string(row.rest), "taskbar none 0"})) << calls.Text();
    EXPECT_FALSE(calls.Has("start " + dir.path() + " 0")) << calls.Text();
    EXPECT_FALSE(calls.Has("launch " + dir.path())) << calls.Text();
    EXPECT_FALSE(calls.Has("exit 0")) << calls.Text();
    EXPECT_FALSE(calls.Has("report")) << calls.Text();
    // Further ticks of the ended run change nothing.
    Tick(DOWNLOAD_STATE_SUCCEEDED);
    EXPECT_EQ(calls.Count(caption + row.box), 1);
  }
}

// Pausing a verify or a repair and going on resumes that run, not a
// download; a download under way refuses the menu item with a word why.
TEST_F(ControllerTest, VerifyAndRepairPausesResumesAndWaitsForADownload) {
  Make();
  services.report = Found(10, 1, 0, 5 * 1024 * 1024);
  controller->OnVerifyAndRepair();
  controller->OnStartButton();
  EXPECT_TRUE(calls.Has("pause"));
  Tick(DOWNLOAD_STATE_PAUSED);
  EXPECT_EQ(controller->shellState(), SHELL_STATE_PAUSED);
  calls.log.clear();
  controller->OnVerifyAndRepair();
  EXPECT_TRUE(calls.Has("ask " + Entry(strings::kPromptCaption) + ": " + Entry(strings::kRepairBusy))) << calls.Text();
  EXPECT_FALSE(calls.Has("verify " + dir.path() + " 0"));
  controller->OnStartButton();
  EXPECT_TRUE(calls.Has("verify " + dir.path() + " 0")) << calls.Text();
  EXPECT_FALSE(calls.Has("start " + dir.path() + " 0")) << calls.Text();
  EXPECT_EQ(controller->shellState(), SHELL_STATE_RUNNING);

  services.fetched = 7 * 1024 * 1024;  // the verify's own fetches are no part of the repair
  Tick(DOWNLOAD_STATE_SUCCEEDED);      // the verify ends: the repair starts
  controller->OnStartButton();
  services.fetched = 1024 * 1024;
  Tick(DOWNLOAD_STATE_PAUSED);
  calls.log.clear();
  controller->OnStartButton();
  EXPECT_TRUE(calls.Has("repair " + dir.path() + " 0")) << calls.Text();
  EXPECT_FALSE(calls.Has("start " + dir.path() + " 0")) << calls.Text();
  EXPECT_TRUE(controller->repairing());
  // The box adds up what both runs of the repair received.
  services.fetched = 2 * 1024 * 1024;
  Tick(DOWNLOAD_STATE_SUCCEEDED);
  EXPECT_TRUE(calls.Has("ask " + Entry(strings::kRepairTitle) +
                        ": 校验完成：发现 1 个文件损坏、0 个文件缺失，已全部修复（下载 3.0 MB）。"))
      << calls.Text();

  // A window downloading the game: the item waits for it.
  Make();
  controller->OnStartButton();
  calls.log.clear();
  controller->OnVerifyAndRepair();
  EXPECT_TRUE(calls.Has("ask " + Entry(strings::kPromptCaption) + ": " + Entry(strings::kRepairBusy))) << calls.Text();
  EXPECT_FALSE(calls.Has("verify " + dir.path() + " 0"));
}

// A repair that fails gets the failure box; "重试" runs the verify and
// repair again, not a download. Closing during one asks as a download does.
TEST_F(ControllerTest, AFailedRepairIsRetriedAsARepairAndClosingAsksFirst) {
  Make();
  services.report = Found(10, 1, 0, 5 * 1024 * 1024);
  controller->OnVerifyAndRepair();
  Tick(DOWNLOAD_STATE_SUCCEEDED);
  services.progress.errorText = "文件下载失败";
  view.failureAnswers = {FailureAnswer::Retry};
  calls.log.clear();
  Tick(DOWNLOAD_STATE_FAILED);
  EXPECT_TRUE(calls.InOrder({"failure 错误: 文件下载失败", "verify " + dir.path() + " 0"})) << calls.Text();
  EXPECT_FALSE(calls.Has("start " + dir.path() + " 0")) << calls.Text();
  EXPECT_TRUE(controller->repairing());

  calls.log.clear();
  view.answer = false;
  controller->OnClose();
  EXPECT_TRUE(calls.Has("ask 取消确认: 关闭后如需继续下载，请重新运行，默认选择为同一目录自动续传，确定关闭？\n"))
      << calls.Text();
  EXPECT_FALSE(calls.Has("exit 0"));
  controller->OnMinimise();
  EXPECT_TRUE(calls.Has("tray")) << calls.Text();
}

// ---- an installed game: the check at start, the offer, the update ----

class InstalledGame : public ControllerTest {
 protected:
  // The window opens over a finished install; its check is under way.
  void Open() {
    services.installed = dir.path();
    controller.reset(new CMainDialogController(view, services, false));
    controller->OnInitDialog();
  }
  // The check ends with a plan of these files (name, bytes) to write.
  void CheckFinds(const std::vector<std::pair<std::string, uint64_t>>& files) {
    services.plan = UpdatePlan();
    services.plan.made = true;
    for (const auto& file : files) {
      PlannedFile planned;
      planned.name = file.first;
      planned.size = planned.fetchBytes = file.second;
      planned.hasOldCopy = true;
      planned.oldSize = file.second;
      services.plan.files.push_back(planned);
      services.plan.fetchBytes += file.second;
      services.plan.writeBytes += file.second;
      services.plan.largestRebuilt = std::max(services.plan.largestRebuilt, file.second);
    }
    calls.log.clear();
    Tick(DOWNLOAD_STATE_SUCCEEDED);
  }
  static constexpr uint64_t kMB = 1024 * 1024;
};

// Up to date: the game is offered; starting it is no install, so no
// "succeed" goes out. No failure box for a check that failed: the game
// still starts.
TEST_F(InstalledGame, UpToDateOrUncheckedTheButtonStartsTheGame) {
  Open();
  EXPECT_TRUE(
      calls.InOrder({"check " + dir.path() + " 0", "face 3", "details " + Entry(strings::kUpdateChecking), "timer on"}))
      << calls.Text();
  EXPECT_EQ(controller->installedStage(), CMainDialogController::InstalledStage::Checking);
  Tick(DOWNLOAD_STATE_FETCHING_FILE_LIST);
  EXPECT_EQ(controller->installedStage(), CMainDialogController::InstalledStage::Checking);
  CheckFinds({});
  EXPECT_TRUE(calls.InOrder({"timer off", "details 游戏已是最新版本"})) << calls.Text();
  EXPECT_FALSE(calls.Has("face update"));
  EXPECT_EQ(controller->shellState(), SHELL_STATE_DONE);
  services.launchSucceeds = true;
  calls.log.clear();
  controller->OnStartButton();
  EXPECT_TRUE(calls.InOrder({"launch " + dir.path(), "exit 0"})) << calls.Text();
  EXPECT_FALSE(calls.Has("event succeed 0")) << calls.Text();

  Open();
  calls.log.clear();
  Tick(DOWNLOAD_STATE_FAILED);
  EXPECT_TRUE(calls.Has("details 未能检查更新，可直接开始游戏")) << calls.Text();
  EXPECT_FALSE(calls.Has("failure 错误: ")) << calls.Text();
  EXPECT_EQ(controller->shellState(), SHELL_STATE_DONE);
}

// A first install, or a folder a run has not finished, is not checked.
TEST_F(InstalledGame, AnyOtherFolderOpensAsForAFirstInstall) {
  services.installed = "";
  controller.reset(new CMainDialogController(view, services, false));
  controller->OnInitDialog();
  EXPECT_FALSE(calls.Has("check " + dir.path() + " 0")) << calls.Text();
  EXPECT_EQ(controller->shellState(), SHELL_STATE_IDLE);
  // A check that cannot start (another run holds the folder) leaves it so.
  services.startSucceeds = false;
  Open();
  EXPECT_EQ(controller->installedStage(), CMainDialogController::InstalledStage::None);
  EXPECT_EQ(controller->shellState(), SHELL_STATE_IDLE);
}

// The offer names what the update fetches and the space it needs; the
// update asks for that space, not for 35 GB, runs as a download, and ends
// in the window with what it did, the game one press away.
TEST_F(InstalledGame, TheUpdateIsOfferedRunAndTold) {
  Open();
  services.freeGB = 20;                             // under the first install's 35 GB
  services.check = DirectoryCheck::NotEnoughSpace;  // by that rule
  CheckFinds({{"maps/world.pak", 5 * kMB + kMB / 2}, {"readme.txt", 300}});
  EXPECT_TRUE(calls.Has("face update")) << calls.Text();
  EXPECT_TRUE(calls.Has("details 发现新版本：需下载 5.5 MB\n需要空间：11.0 MB   可用空间：20.0 GB")) << calls.Text();
  EXPECT_EQ(controller->shellState(), SHELL_STATE_IDLE);

  calls.log.clear();
  controller->OnStartButton();
  EXPECT_TRUE(calls.InOrder(
      {"check folder", "start " + dir.path() + " 0", "run controls", "face 1", "timer on", "event begin 0"}))
      << calls.Text();
  EXPECT_EQ(controller->installedStage(), CMainDialogController::InstalledStage::Updating);
  Tick(DOWNLOAD_STATE_DOWNLOADING);
  services.fetched = 5 * kMB + kMB / 2 + 300;
  calls.log.clear();
  Tick(DOWNLOAD_STATE_SUCCEEDED);
  EXPECT_TRUE(calls.InOrder({"extract", "face 3", "timer off", "status 已更新 2 个文件（下载 5.5 MB）",
                             "details maps/world.pak、readme.txt\n点击“开始游戏”进入游戏"}))
      << calls.Text();
  EXPECT_TRUE(calls.Has("save " + dir.path())) << calls.Text();
  for (const char* absent : {"report", "register with desktop", "launch "})
    EXPECT_EQ(calls.Text().find(absent), std::string::npos) << absent << ": " << calls.Text();
  EXPECT_EQ(controller->shellState(), SHELL_STATE_DONE);

  services.launchSucceeds = true;
  calls.log.clear();
  controller->OnStartButton();
  EXPECT_TRUE(calls.InOrder({"event succeed 0", "launch " + dir.path(), "exit 0"})) << calls.Text();
}

// The space rule of an update is its plan's: more than is free is refused
// with both figures, and nothing starts.
TEST_F(InstalledGame, AnUpdateLargerThanTheFreeSpaceIsRefusedWithBothFigures) {
  Open();
  services.freeGB = 0.5;
  CheckFinds({{"big.pak", 400 * kMB}});
  calls.log.clear();
  controller->OnStartButton();
  EXPECT_TRUE(calls.Has("ask 提示: 磁盘空间不足：本次更新需要 800 MB 可用空间，当前只有 512 MB，请清理磁盘后重试。"))
      << calls.Text();
  EXPECT_FALSE(calls.Has("start " + dir.path() + " 0"));
  EXPECT_EQ(controller->shellState(), SHELL_STATE_IDLE);
}

// An update paused and resumed, and one that failed and was retried, is
// still the update: what each run fetched adds up, and a retry asks for the
// update's space again.
TEST_F(InstalledGame, PausesAndRetriesStayTheUpdate) {
  Open();
  CheckFinds({{"a.pak", 4 * kMB}, {"b.pak", 2 * kMB}});
  controller->OnStartButton();
  Tick(DOWNLOAD_STATE_DOWNLOADING);
  controller->OnStartButton();
  services.fetched = kMB;
  Tick(DOWNLOAD_STATE_PAUSED);
  Tick(DOWNLOAD_STATE_PAUSED);  // seen once
  controller->OnStartButton();
  Tick(DOWNLOAD_STATE_DOWNLOADING);
  services.fetched = 2 * kMB;
  services.progress.errorText = "文件下载失败";
  view.failureAnswers = {FailureAnswer::Retry};
  calls.log.clear();
  Tick(DOWNLOAD_STATE_FAILED);
  EXPECT_TRUE(
      calls.InOrder({"face update", "failure 错误: 文件下载失败", "check folder", "start " + dir.path() + " 0"}))
      << calls.Text();
  Tick(DOWNLOAD_STATE_DOWNLOADING);
  services.fetched = 3 * kMB;
  calls.log.clear();
  Tick(DOWNLOAD_STATE_SUCCEEDED);
  EXPECT_TRUE(calls.Has("status 已更新 2 个文件（下载 6.0 MB）")) << calls.Text();
}

// Another folder chosen, typed, or a verify from the menu ends the
// installed game's window: a check under way stops.
TEST_F(InstalledGame, AnotherFolderOrAVerifyTakesOver) {
  Open();
  calls.log.clear();
  controller->OnVerifyAndRepair();
  EXPECT_TRUE(calls.InOrder({"pause", "verify " + dir.path() + " 0"})) << calls.Text();
  EXPECT_EQ(controller->installedStage(), CMainDialogController::InstalledStage::None);

  // Typed while the check runs, or over the game up to date: a new install.
  for (const bool upToDate : {false, true}) {
    Open();
    if (upToDate) CheckFinds({});
    calls.log.clear();
    controller->OnEditChange(dir.path() + "2");
    EXPECT_EQ(controller->shellState(), SHELL_STATE_IDLE) << upToDate;
    EXPECT_EQ(controller->targetDir(), dir.path() + "2");
    EXPECT_EQ(calls.Has("pause"), !upToDate) << calls.Text();
    EXPECT_FALSE(calls.Has("restore folder " + dir.path())) << calls.Text();
  }

  Open();
  CheckFinds({{"a.pak", kMB}});
  calls.log.clear();
  controller->OnEditChange(dir.path() + "2");
  EXPECT_TRUE(calls.InOrder({"face 0", "details "})) << calls.Text();
  EXPECT_EQ(controller->installedStage(), CMainDialogController::InstalledStage::None);
  calls.log.clear();
  controller->OnStartButton();
  EXPECT_FALSE(calls.Has("check folder")) << calls.Text();
  EXPECT_TRUE(calls.Has("start " + dir.path() + "2 0")) << calls.Text();
}
