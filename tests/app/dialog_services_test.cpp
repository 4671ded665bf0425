// The dialog's services on the real file system: the folder browser's
// read-only rule, and the updater start, which checks the folder it is
// handed and no other.
#include "app/dialog_services.h"

#include <gtest/gtest.h>

#include <string>

#include "app/recording_view.h"
#include "settings/res_strings.h"
#include "platform/environment.h"
#include "platform/files.h"
#include "support/temp_dir.h"

namespace {

using namespace VodoZorezire;
using dialog_testing::Calls;
using dialog_testing::RecordingView;
using testing_support::TempDir;
using testing_support::WriteFile;

class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const std::string& value)
      : m_name(name), m_saved(platform::EnvironmentOr(name, "")) {
    platform::SetEnvironmentValue(m_name, value);
  }
  ~ScopedEnvironment() { platform::SetEnvironmentValue(m_name, m_saved); }

 private:
  std::string m_name;
  std::string m_saved;
};

TEST(DialogServices, ReadOnlyFolderRule) {
  TempDir dir;
  WriteFile(dir / "file", "a file, not a folder");
  const std::string marked = dir / "marked";
  platform::CreateDirectoryOne(marked);
  const bool markHolds = platform::SetReadOnly(marked, true) && platform::IsReadOnly(marked);
  const struct {
    const char* name;
    std::string path;
    bool readOnly;
  } cases[] = {
      {"a folder anyone can write in", dir.path(), false},
      {"a folder that is not there", dir / "missing", true},
      {"a file", dir / "file", true},
      {"a folder with the read-only mark", marked, true},
  };
  CDialogServices services;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.path == marked && !markHolds) continue;  // this file system keeps no such mark on folders
    EXPECT_EQ(services.IsReadOnlyFolder(c.path), c.readOnly);
  }
  platform::SetReadOnly(marked, false);
}

// The services keep no folder of their own: a start that no settings load
// came before still checks the folder the window shows.
TEST(DialogServices, TheUpdaterStartChecksTheFolderItIsHanded) {
  const ScopedEnvironment anySpace("TARVO_REQUIRED_SPACE_GB", "0");
  TempDir dir;
  WriteFile(dir / "file", "a file, not a folder");
  const std::string folderMissing =
      "ask " + GetResString(strings::kPromptCaption) + ": " + GetResString(strings::kFolderMissing);
  Calls calls;
  RecordingView view(calls);
  CDialogServices services;
  services.SetView(&view);

  services.StartUpdaterDownload(dir.path(), DefaultNetworkSetting());
  EXPECT_FALSE(calls.Has(folderMissing)) << calls.Text();
  EXPECT_TRUE(calls.Has("range 0-10000")) << calls.Text();  // past the folder check

  calls.log.clear();
  EXPECT_FALSE(services.StartUpdaterDownload(dir / "file", DefaultNetworkSetting()));
  EXPECT_TRUE(calls.Has(folderMissing)) << calls.Text();
}

}  // namespace
