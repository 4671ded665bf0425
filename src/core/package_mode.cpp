/*
 * Plans a package download as byte ranges of one granularity, each meant for its own subfile named
 * after the package path plus "R" and a two-digit index, and later joins those subfiles in index
 * order into the package. PlanSubfiles probes the remote size, fills the tasks and sets the
 * context's total KB and file count; MergeSubfiles relies on those task sizes and that total.
 * CopySubfiles and AppendSubfile move the context's progress, current index and name as bytes are
 * appended. The granularity is a process-wide atomic that PlanSubfiles reads once per plan, so a
 * change affects only later plans.
 */
#include "core/package_mode.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <memory>

#include "net/fetch.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "support/download_log.h"

namespace VodoZorezire {

namespace {

// 1 GiB per subfile unless SetSubfileGranularity sets another value.
constexpr uint64_t kDefaultGranularity = 1073741824;
constexpr size_t kMergeBufferSize = 65536;

// Accessed with relaxed order, because only its own value is shared and no other data depends on
// it.
std::atomic<uint64_t> g_granularity{kDefaultGranularity};

std::string SubfilePath(const std::string& targetDir, int index) {
  char suffix[16];
  // With indices 0 to 99 the suffix always has two digits: index 3 gives "R03", so the path is
  // "<target>/QZClient.zipR03".
  std::snprintf(suffix, sizeof suffix, "R%02d", index);
  return PackagePath(targetDir) + suffix;
}

// Copies one subfile onto the end of the package, moving the progress after
// every block. The bytes that reached the package.
int64_t AppendSubfile(CDownloadContext* context, platform::File& package, platform::File& subfile, double& mergedKB) {
  std::unique_ptr<char[]> buffer(new char[kMergeBufferSize]);
  int64_t copied = 0;
  for (;;) {
    // A result of 0 (end of file) or a negative one (read error) ends the copy; a read error then
    // shows up as a short count.
    const long long n = subfile.Read(buffer.get(), kMergeBufferSize);
    if (n <= 0) break;
    // A failed write leaves the package short: the count then shows it.
    if (!package.Write(buffer.get(), static_cast<size_t>(n))) break;
    // mergedKB is carried across subfiles, so progress is the share of the whole package: with a 2
    // GiB total (2097152 KB), finishing the first 1 GiB subfile gives 1048576 / 2097152 = 0.5.
    mergedKB += static_cast<double>(n) / 1024;
    context->m_progress.store(static_cast<float>(mergedKB / context->m_totalKB.load(std::memory_order_relaxed)),
                              std::memory_order_relaxed);
    copied += n;
  }
  return copied;
}

// Stops at the first subfile that cannot be opened or whose copied bytes differ from its planned
// size; bytes already appended stay in the package.
bool CopySubfiles(CDownloadContext* context, platform::File& package, const std::vector<SubfileTask>& tasks) {
  double mergedKB = 0;
  for (size_t i = 0; i < tasks.size(); ++i) {
    const SubfileTask& task = tasks[i];
    platform::File subfile;
    if (!subfile.Open(task.path, platform::File::ReadExisting)) {
      WriteLog(LogLevel::Error, "MERGE FILE::Failed to open subfile: %s, errCode: %d!\n", task.path.c_str(),
               platform::LastErrorCode());
      return false;
    }
    WriteLog(LogLevel::Info, "MERGE FILE::Start to merge file %s ...\n", task.path.c_str());
    // Index and name are published before the copy, so the progress shown names the subfile being
    // joined.
    context->m_currentIndex.store(static_cast<uint32_t>(i), std::memory_order_relaxed);
    context->SetCurrentName(task.path);
    const int64_t copied = AppendSubfile(context, package, subfile, mergedKB);
    subfile.Close();
    // Catches a subfile shorter or longer than its planned range as well as a write that failed
    // partway.
    if (copied != task.size) {
      WriteLog(LogLevel::Error, "MERGE FILE::Unmatched written bytes %lld and file bytes %lld, %s!\n",
               static_cast<long long>(copied), static_cast<long long>(task.size), task.path.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

std::string PackagePath(const std::string& targetDir) { return targetDir + "/QZClient.zip"; }

void SetSubfileGranularity(uint64_t bytes) {
  // A value of 0 restores the default rather than leaving a granularity that would divide by zero
  // when planning.
  g_granularity.store(bytes > 0 ? bytes : kDefaultGranularity, std::memory_order_relaxed);
}

bool PlanSubfiles(CDownloadContext* context, std::vector<SubfileTask>& tasks) {
  const std::string& url = context->m_seedUrl;
  WriteLog(LogLevel::Info, "GEN SUB TASKS::Fetch whole package size...\n");
  double size = 0;
  // A server that names no length (-1) leaves nothing to plan by: that is
  // no empty package.
  if (!GetRemoteFileSize(url, size) || size < 0) {
    WriteLog(LogLevel::Error, "GEN SUB TASKS::Failed to fetch file size: %s\n", url.c_str());
    return false;
  }
  WriteLog(LogLevel::Info, "GEN SUB TASKS::Total file size %s, %lf\n", url.c_str(), size);
  // Set before planning so the merge's progress has its denominator.
  context->SetTotalKB(size / 1024);
  const uint64_t granularity = g_granularity.load(std::memory_order_relaxed);
  // For 2.5 GiB at 1 GiB, ceil(2.5) gives 3 granules; a size of 0 gives 0 tasks and a successful
  // empty plan.
  const double granules = std::ceil(size / static_cast<double>(granularity));
  // The cap is applied before the conversion to int, so a huge granule count cannot overflow it
  // and still fails the check below.
  const int count = granules > kMaxSubfileCount ? kMaxSubfileCount + 1 : static_cast<int>(granules);
  WriteLog(LogLevel::Info, "GEN SUB TASKS::Subfile Granularity: %lf MB, Subfile Count: %d\n",
           static_cast<double>(granularity) / 1048576, count);
  if (count > kMaxSubfileCount) {
    // The names R00 to R99 have no room for more; further ones would clash.
    WriteLog(LogLevel::Error, "GEN SUB TASKS::Package of %.0lf subfiles is over the limit of %d subfiles: %s\n",
             granules, kMaxSubfileCount, url.c_str());
    return false;
  }
  tasks.assign(static_cast<size_t>(count), SubfileTask());
  const int64_t step = static_cast<int64_t>(granularity);
  for (int d = 0; d < count; ++d) {
    SubfileTask& task = tasks[static_cast<size_t>(d)];
    task.beginOffset = d * step;
    // For 2684354560 bytes at 1073741824: task 0 covers 0-1073741823, task 1 covers
    // 1073741824-2147483647, and the last covers 2147483648-2684354559, 536870912 bytes.
    task.endOffset = d + 1 < count ? (d + 1) * step - 1 : static_cast<int64_t>(static_cast<uint64_t>(size)) - 1;
    task.size = task.endOffset - task.beginOffset + 1;
    task.index = d;
    task.path = SubfilePath(context->m_targetDir, d);
  }
  context->m_fileCount.store(static_cast<uint32_t>(count), std::memory_order_relaxed);
  return true;
}

bool MergeSubfiles(CDownloadContext* context, std::vector<SubfileTask>& tasks) {
  const std::string path = PackagePath(context->m_targetDir);
  // Not write-through: a sync per block made the merge many times slower.
  // The package is synced once, before the subfiles go, so a crash never
  // leaves a merged package without its subfiles.
  platform::File package;
  if (!package.Open(path, platform::File::WriteTruncate)) {
    WriteLog(LogLevel::Error, "MERGE FILE::Failed to create merged file %s, errCode: %d!\n", path.c_str(),
             platform::LastErrorCode());
    return false;
  }
  // On a failed copy the subfiles are kept, so a later merge can try again.
  if (!CopySubfiles(context, package, tasks)) return false;
  if (!package.Flush()) {
    WriteLog(LogLevel::Error, "MERGE FILE::Failed to write merged file %s to disk, errCode: %d!\n", path.c_str(),
             platform::LastErrorCode());
    return false;
  }
  package.Close();
  // Results are ignored: a subfile that cannot be deleted stays behind, and the merge still counts
  // as done.
  for (const SubfileTask& task : tasks) platform::DeleteFileAt(task.path);
  return true;
}

}  // namespace VodoZorezire
