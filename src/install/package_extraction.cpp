// Unpacking the package archives of a download folder, one at a time on a
// thread of its own, and starting the game's launcher.
#include "install/package_extraction.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "platform/directory_list.h"
#include "platform/file_attributes.h"
#include "platform/files.h"
#include "platform/links.h"
#include "platform/process.h"
#include "support/download_log.h"
#include "support/file_utils.h"

namespace VodoZorezire {

namespace {

const char kLauncherName[] = "Launcher.exe";

unsigned ResultCode(ZipResult result) { return static_cast<unsigned>(result); }

}  // namespace

struct CPackageExtractor::Shared {
  std::atomic<bool> running{false};
  mutable std::mutex lock;
  std::vector<PackageOutcome> outcomes;
};

uint32_t CountPackages(const std::string& targetDir) {
  std::vector<std::string> names;
  platform::ListDirectory(targetDir, &names);
  return static_cast<uint32_t>(std::count_if(names.begin(), names.end(), IsPackageArchiveName));
}

namespace {

// An item refused because a folder on its way is a link: what it would have
// reached lies outside the game folder, so nothing of it was written.
void LogLinkedFolder(const std::string& package, const std::string& dir, const std::string& item) {
  const std::string folder = platform::FirstLinkedFolder(dir, item + "/");
  WriteLog(LogLevel::Error, "EXTRACT PACKAGE::Package %s: item %s refused: folder %s is a link\n", package.c_str(),
           item.c_str(), folder.c_str());
}

// What a verify later reads the item against; folders are not kept.
void NoteItem(const ZipItem& item, std::vector<PackageItem>* installed) {
  if (item.attributes & platform::kAttributeDirectory) return;
  PackageItem entry;
  entry.name = item.name;
  for (char& c : entry.name)
    if (c == '\\') c = '/';
  entry.size = static_cast<uint32_t>(item.uncompressedSize);
  entry.crc = item.crc32;
  installed->push_back(std::move(entry));
}

// Extracts every item of the open archive under dir, counting the items and
// the failures, and keeping the first failure's result and name; installed
// takes the items that were written.
void ExtractItems(CZipReader* zip, const std::string& dir, PackageOutcome& outcome,
                  std::vector<PackageItem>* installed) {
  CZipReader::SetBaseDirectory(zip, dir);
  ZipItem count = {};
  CZipReader::GetItem(zip, -1, &count);
  outcome.itemCount = count.index;
  for (int32_t i = 0; i < outcome.itemCount; ++i) {
    ZipItem item = {};
    ZipResult result = CZipReader::GetItem(zip, i, &item);
    const bool known = result == ZipResult::Ok;
    if (known) result = CZipReader::ExtractItem(zip, i, item.name);
    if (result == ZipResult::Ok) {
      NoteItem(item, installed);
      continue;
    }
    if (outcome.failedItems++ == 0) {
      outcome.result = result;
      outcome.failedItem = known ? item.name : "";
    }
    if (result == ZipResult::LinkedFolder)
      LogLinkedFolder(outcome.name, dir, item.name);
    else
      WriteLog(LogLevel::Error, "EXTRACT PACKAGE::Package %s: item %d (%s) failed, result 0x%X\n", outcome.name.c_str(),
               i, known ? item.name : "?", ResultCode(result));
  }
}

// Unpacks one archive into the folder that holds it. Every item is tried even
// after a failure, so that a damaged item costs only itself; the archive is
// deleted only when all of them made it, and only after the work folder
// holds the list of what it installed (a later run and a verify check the
// items against it). An older list of the archive goes first: it no longer
// vouches for what is on disk.
PackageOutcome ExtractPackage(const std::string& path, const std::string& name) {
  PackageOutcome outcome;
  outcome.name = name;
  const size_t slash = path.find_last_of("/\\");
  const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash);
  const std::string dlDir = dir + "/DL";
  ForgetPackageItems(dlDir, name);
  std::vector<PackageItem> installed;

  {
    ZipHandle zip(CZipReader::Open(path));
    if (!zip) {
      outcome.result = ZipLastResult();
      WriteLog(LogLevel::Error, "EXTRACT PACKAGE::Cannot open package %s (result 0x%X), kept for a later run\n",
               name.c_str(), ResultCode(outcome.result));
      return outcome;
    }
    outcome.opened = true;
    ExtractItems(zip.get(), dir, outcome, &installed);
  }  // closed here: an open archive cannot be deleted on Windows

  if (outcome.Succeeded() && !WritePackageItems(dlDir, name, installed)) {
    WriteLog(LogLevel::Error, "EXTRACT PACKAGE::Package %s unpacked, but its item list could not be written: %s\n",
             name.c_str(), GetLastErrorText().c_str());
  } else if (outcome.Succeeded()) {
    outcome.deleted = platform::DeleteFileAt(path);
    if (outcome.deleted) {
      WriteLog(LogLevel::Info, "EXTRACT PACKAGE::Package %s unpacked, %d items\n", name.c_str(), outcome.itemCount);
    } else {
      WriteLog(LogLevel::Error, "EXTRACT PACKAGE::Package %s unpacked but not deleted: %s\n", name.c_str(),
               GetLastErrorText().c_str());
    }
  } else {
    WriteLog(LogLevel::Error, "EXTRACT PACKAGE::Package %s: %d of %d items failed, kept for a later run\n",
             name.c_str(), outcome.failedItems, outcome.itemCount);
  }
  return outcome;
}

}  // namespace

CPackageExtractor::CPackageExtractor(const std::string& targetDir)
    : m_targetDir(targetDir), m_shared(std::make_shared<Shared>()) {}

ExtractStep CPackageExtractor::ExtractNextPackage() {
  if (m_packageCount == 0) {
    m_packageCount = CountPackages(m_targetDir);
    if (m_packageCount == 0) return ExtractStep::Finished;
  }
  if (m_shared->running.load()) return ExtractStep::Busy;

  std::vector<std::string> names;
  platform::ListDirectory(m_targetDir, &names);
  for (const std::string& name : names) {
    // An archive this extractor has tried already is still here only
    // because it failed (or could not be deleted): not again in this run.
    if (!IsPackageArchiveName(name) || m_tried.count(name)) continue;
    m_tried.insert(name);
    ++m_packagesStarted;
    m_current = name;
    const std::string path = m_targetDir + "\\" + name;
    WriteLog(LogLevel::Info, "EXTRACT PACKAGE::Unpacking %s\n", path.c_str());

    m_shared->running.store(true);
    std::shared_ptr<Shared> shared = m_shared;
    bool started = m_thread.Start([shared, path, name]() {
      PackageOutcome outcome = ExtractPackage(path, name);
      std::lock_guard<std::mutex> hold(shared->lock);
      shared->outcomes.push_back(std::move(outcome));
      shared->running.store(false);
      return 0;
    });
    if (!started) {
      WriteLog(LogLevel::Error, "EXTRACT PACKAGE::Cannot start the extraction of %s: %s\n", name.c_str(),
               GetLastErrorText().c_str());
      PackageOutcome outcome;
      outcome.name = name;
      outcome.result = ZipResult::CannotOpen;
      std::lock_guard<std::mutex> hold(m_shared->lock);
      m_shared->outcomes.push_back(std::move(outcome));
      m_shared->running.store(false);
    }
    return ExtractStep::Started;
  }

  std::lock_guard<std::mutex> hold(m_shared->lock);
  for (const PackageOutcome& outcome : m_shared->outcomes)
    if (!outcome.Succeeded()) return ExtractStep::Failed;
  return ExtractStep::Finished;
}

bool CPackageExtractor::IsExtracting() const { return m_shared->running.load(); }

bool CPackageExtractor::WaitForExtraction(unsigned milliseconds) const { return m_thread.Wait(milliseconds); }

int CPackageExtractor::Progress() const {
  if (m_packageCount == 0) return 0;
  // Archives that turn up after the count must not push the bar past its end.
  return static_cast<int>(std::min<uint64_t>(uint64_t{m_packagesStarted} * 10000 / m_packageCount, 10000));
}

std::vector<PackageOutcome> CPackageExtractor::Outcomes() const {
  std::lock_guard<std::mutex> hold(m_shared->lock);
  return m_shared->outcomes;
}

bool CPackageExtractor::LaunchInstaller() const {
  const std::string path = m_targetDir + "\\" + kLauncherName;
  if (platform::StartProgram(path, m_targetDir)) {
    WriteLog(LogLevel::Info, "LAUNCH INSTALLER::Started %s\n", path.c_str());
    return true;
  }
  WriteLog(LogLevel::Error, "LAUNCH INSTALLER::Cannot start %s: %s\n", path.c_str(), GetLastErrorText().c_str());
  return false;
}

std::string CPackageExtractor::LaunchFailureMessage() {
  return std::string("启动安装程序失败！请手动双击下载目录下的") + kLauncherName + "进行安装!";
}

}  // namespace VodoZorezire
