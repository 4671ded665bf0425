// Unpacking the package archives a download leaves in the download folder,
// one at a time on a thread of its own, and starting the game's launcher.
// The main dialog and the console installer both drive it: call
// ExtractNextPackage until it reports Finished or Failed.
//
// An archive is deleted only when it opened and every item extracted. One
// that failed stays where it is, is named in the outcomes and the log, and
// is not tried again by this extractor; a later run (a new extractor) does.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "run/package_items.h"
#include "install/zip_reader.h"
#include "platform/thread.h"

namespace VodoZorezire {

// The number of entries of the folder that are package archive names.
uint32_t CountPackages(const std::string& targetDir);

struct PackageOutcome {
  std::string name;  // the archive's bare name
  bool opened = false;
  int32_t itemCount = 0;
  int32_t failedItems = 0;
  ZipResult result = ZipResult::Ok;  // why it did not open, or the first failed item's result
  std::string failedItem;            // the first failed item's name ("" when none or unknown)
  bool deleted = false;
  bool Succeeded() const { return opened && failedItems == 0; }
};

enum class ExtractStep {
  Started,   // an archive has just been started; CurrentPackage names it
  Busy,      // the archive started before is still being unpacked
  Finished,  // nothing left, and every archive of this run was unpacked
  Failed,    // nothing left to try, but at least one archive failed and was kept
};

class CPackageExtractor {
 public:
  explicit CPackageExtractor(const std::string& targetDir);
  // A running extraction finishes on its own; it shares nothing with the
  // destroyed object.
  ~CPackageExtractor() = default;
  CPackageExtractor(const CPackageExtractor&) = delete;
  CPackageExtractor& operator=(const CPackageExtractor&) = delete;

  ExtractStep ExtractNextPackage();

  bool IsExtracting() const;
  // True when no extraction is running (any more) within the limit.
  bool WaitForExtraction(unsigned milliseconds = platform::Thread::kInfinite) const;

  // 0 until the first call counts the archives.
  uint32_t PackageCount() const { return m_packageCount; }
  uint32_t PackagesStarted() const { return m_packagesStarted; }
  // Archives started × 10000 / archive count: the progress bar's position.
  int Progress() const;
  // The bare name of the archive started last ("" before the first).
  const std::string& CurrentPackage() const { return m_current; }
  // Every archive finished so far, in the order they finished.
  std::vector<PackageOutcome> Outcomes() const;

  // Starts targetDir + "\\Launcher.exe" in the download folder. True when
  // it started (the caller then ends the process); false, with a log entry,
  // when it did not: the caller shows LaunchFailureMessage().
  bool LaunchInstaller() const;
  // "Starting the installer failed; double-click Launcher.exe in the
  // download folder", in UTF-8.
  static std::string LaunchFailureMessage();

 private:
  struct Shared;

  std::string m_targetDir;
  uint32_t m_packageCount = 0;
  uint32_t m_packagesStarted = 0;
  std::string m_current;
  std::set<std::string> m_tried;  // archives started by this extractor
  std::shared_ptr<Shared> m_shared;
  platform::Thread m_thread;
};

}  // namespace VodoZorezire
