// The main dialog's window as a log of what it was told, for the tests of
// the controller and of the services that show messages in it.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "app/main_dialog_controller.h"
#include "support/display_text.h"

namespace dialog_testing {

using VodoZorezire::FailureAnswer;
using VodoZorezire::IMainDialogView;
using VodoZorezire::NetworkSetting;
using VodoZorezire::PromptKind;
using VodoZorezire::ShellState;
using VodoZorezire::TaskbarState;

// Log of what the view was told, one string per call, in call order; the test holds it and passes
// it to a RecordingView, and checks the exact strings that the view builds.
struct Calls {
  std::vector<std::string> log;
  void Add(const std::string& call) { log.push_back(call); }
  bool Has(const std::string& call) const { return std::find(log.begin(), log.end(), call) != log.end(); }
  int Count(const std::string& call) const { return static_cast<int>(std::count(log.begin(), log.end(), call)); }
  // The calls appear in this order, others between them allowed.
  bool InOrder(const std::vector<std::string>& calls) const {
    // Each search starts just past the previous match, so a name listed twice in calls needs two
    // separate entries in the log.
    auto at = log.begin();
    for (const std::string& call : calls) {
      at = std::find(at, log.end(), call);
      if (at == log.end()) return false;
      ++at;
    }
    return true;
  }
  // Joins every entry with " | ", the last one included, so a failing test can print the whole
  // log.
  std::string Text() const {
    std::string all;
    for (const std::string& call : log) all += call + " | ";
    return all;
  }
};

// Each override appends a fixed string to the shared Calls, while the answers to questions come
// from the public fields below, which the test sets before it drives the controller.
class RecordingView : public IMainDialogView {
 public:
  explicit RecordingView(Calls& calls) : m_calls(calls) {}
  void HideProgressBar() override { Add("hide progress"); }
  void ShowRunControls() override { Add("run controls"); }
  void HideFolder() override { Add("hide folder"); }
  void EnableStartButton(bool enable) override { Add(enable ? "enable start 1" : "enable start 0"); }
  void SetStartFace(ShellState state) override { Add("face " + std::to_string(state)); }
  void SetUpdateFace() override { Add("face update"); }
  void SetFolder(const std::string& dir) override { Add("folder " + dir); }
  void RestoreFolder(const std::string& dir) override { Add("restore folder " + dir); }
  void SetFreeSpaceLine(const std::string& line) override { Add("free space " + line); }
  void SetStatusLine(const std::string& line) override { Add("status " + line); }
  // A bar 294 pixels wide in a font of 6 pixels a column.
  int StatusLineRoom() override { return 294; }
  // At 6 pixels a column, the 294-pixel room holds 49 display columns of status text.
  int StatusTextWidth(const std::string& text) override { return 6 * VodoZorezire::DisplayWidth(text); }
  void SetProgressRange(int low, int high) override {
    Add("range " + std::to_string(low) + "-" + std::to_string(high));
  }
  void SetProgressPos(int position) override { Add("pos " + std::to_string(position)); }
  void SetProgressMoving(bool moving) override { Add(moving ? "bar moving" : "bar still"); }
  void SetProgressDetails(const std::string& text) override { Add("details " + text); }
  void SetTaskbarProgress(TaskbarState state, int position) override {
    // Indexed by the TaskbarState's integer value, so this order has to follow the enum's order.
    static const char* const names[] = {"none", "normal", "paused", "error", "moving"};
    Add(std::string("taskbar ") + names[static_cast<int>(state)] + " " + std::to_string(position));
  }
  void NotifyFromTray(const std::string& title, const std::string& text, bool error) override {
    Add(std::string(error ? "tray error " : "tray info ") + title + ": " + text);
  }
  void SetTimer(bool running) override { Add(running ? "timer on" : "timer off"); }
  // The prompt kind and the last flag are ignored; every question gets the same answer.
  bool Ask(const std::string& text, const std::string& caption, PromptKind, bool) override {
    Add("ask " + caption + ": " + text);
    return answer;
  }
  // Logs two entries, then takes the next queued answer. onFailure runs after that answer is
  // removed and before it is returned.
  FailureAnswer ShowFailure(const std::string& text, const std::string& caption, const std::string& logPath) override {
    Add("failure " + caption + ": " + text);
    Add("failure log " + logPath);
    FailureAnswer given = FailureAnswer::Close;
    if (!failureAnswers.empty()) {
      given = failureAnswers.front();
      failureAnswers.erase(failureAnswers.begin());
    }
    if (onFailure) onFailure();
    return given;
  }
  // Hands out the queued folders one per call; once none is left it returns false and leaves *path
  // unchanged.
  bool BrowseForFolder(const std::string&, std::string* path) override {
    Add("browse");
    if (folders.empty()) return false;
    *path = folders.front();
    folders.erase(folders.begin());
    return true;
  }
  void ShowReadOnlyNotice() override { Add("read-only notice"); }
  void OpenFolder(const std::string& path) override { Add("open " + path); }
  // With no editSettings the dialog counts as cancelled. Otherwise the test's function changes the
  // setting in place and the dialog reports OK.
  bool EditNetworkSettings(NetworkSetting& setting) override {
    Add("network settings");
    if (!editSettings) return false;
    editSettings(setting);
    return true;
  }
  void HideToTray() override { Add("tray"); }
  void Minimise() override { Add("minimise"); }
  void ShowNow() override { Add("show now"); }
  void EndProcess(int code) override { Add("exit " + std::to_string(code)); }

  // Default answer to Ask is yes.
  bool answer = true;
  // The failure boxes' answers in turn; Close once none is left.
  std::vector<FailureAnswer> failureAnswers;
  // Lets a test act while a failure box is open, for example to record more calls.
  std::function<void()> onFailure;
  std::vector<std::string> folders;
  std::function<void(NetworkSetting&)> editSettings;

 private:
  void Add(const std::string& call) { m_calls.Add(call); }
  // Held by reference, so the Calls object has to outlive the view.
  Calls& m_calls;
};

}  // namespace dialog_testing
