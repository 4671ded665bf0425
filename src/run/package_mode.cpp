// Package mode: the package cut into ranges written in place into its
// partial file, its record, and the subfiles of earlier runs.
#include "run/package_mode.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "run/range_download_pool.h"
#include "net/fetch.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/number_text.h"
#include "support/download_log.h"
#include "support/file_utils.h"

namespace VodoZorezire {

namespace {

constexpr uint64_t kDefaultGranularity = 1073741824;
constexpr size_t kMergeBufferSize = 65536;
// Room for the spans of a package of many ranges each cut off part-way.
constexpr size_t kRecordLimit = 1 << 20;
constexpr char kSizeKey[] = "Size=";
constexpr char kValidatorKey[] = "Validator=";
constexpr char kDoneKey[] = "Done=";
// Parallel transfers of the package, as many as the pool has workers.
constexpr int64_t kConnections = 5;

std::atomic<uint64_t> g_granularity{kDefaultGranularity};

std::string SubfilePath(const std::string& targetDir, int index) {
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "R%02d", index);
  return PackagePath(targetDir) + suffix;
}

std::string TemporaryPath(const std::string& path) { return path + ".tmp"; }

// ---- byte spans ----

// Disjoint spans [first, end) of the package, in order.
using Spans = std::vector<std::pair<int64_t, int64_t>>;

void AddSpan(Spans& spans, int64_t first, int64_t end) {
  if (end <= first) return;
  Spans joined;
  for (const auto& span : spans) {
    if (span.second < first || span.first > end) {
      joined.push_back(span);
      continue;
    }
    first = std::min(first, span.first);
    end = std::max(end, span.second);
  }
  joined.emplace_back(first, end);
  std::sort(joined.begin(), joined.end());
  spans.swap(joined);
}

int64_t SpannedBytes(const Spans& spans) {
  int64_t bytes = 0;
  for (const auto& span : spans) bytes += span.second - span.first;
  return bytes;
}

// What of [0, size) the spans leave out.
Spans MissingSpans(const Spans& done, int64_t size) {
  Spans missing;
  int64_t from = 0;
  for (const auto& span : done) {
    if (span.first > from) missing.emplace_back(from, std::min(span.first, size));
    from = std::max(from, span.second);
  }
  if (from < size) missing.emplace_back(from, size);
  return missing;
}

// "first-last" byte ranges (both ends included, as HTTP names them),
// separated by commas.
std::string FormatSpans(const Spans& spans) {
  std::string text;
  for (const auto& span : spans) {
    if (!text.empty()) text += ',';
    text += std::to_string(span.first) + "-" + std::to_string(span.second - 1);
  }
  return text;
}

// "first-last" spans as the record writes them: each inside [0, size),
// ordered and apart from the one before. False for anything else, the
// record then being no record of ours.
bool ParseSpans(const std::string& text, int64_t size, Spans& spans) {
  spans.clear();
  size_t at = 0;
  while (at < text.size()) {
    size_t comma = text.find(',', at);
    if (comma == std::string::npos) comma = text.size();
    const std::string span = text.substr(at, comma - at);
    const size_t dash = span.find('-');
    int64_t first = 0, last = 0;
    if (dash == std::string::npos || !platform::ParseDecimal(span.substr(0, dash), first) ||
        !platform::ParseDecimal(span.substr(dash + 1), last))
      return false;
    // Compared as they are: `last + 1` could overflow.
    if (last < first || last >= size || (!spans.empty() && first < spans.back().second)) return false;
    spans.emplace_back(first, last + 1);
    at = comma + 1;
    if (comma + 1 == text.size()) return false;  // a trailing comma
  }
  return true;
}

// ---- the record ----

// In the work folder, which a merge test's bare context does not have.
std::string RecordPath(const CDownloadContext* context) {
  return context->DlDir().empty() ? std::string() : context->DlDir() + "/package.ini";
}

std::string ReadSmallFile(const std::string& path) {
  platform::File file;
  if (!file.Open(path, platform::File::ReadExisting)) return std::string();
  std::string text(kRecordLimit, '\0');
  const long long n = file.Read(&text[0], text.size());
  text.resize(n > 0 ? static_cast<size_t>(n) : 0);
  return text;
}

PackageRecord ReadRecord(const std::string& path) { return ParsePackageRecord(ReadSmallFile(path)); }

// Written whole under a temporary name and then moved, so that a crash
// leaves the old record or the new one, never a part.
bool WriteRecord(const std::string& path, int64_t size, const std::string& validator, const Spans& done = Spans()) {
  CreateParentDirectories(path);
  std::string text =
      std::string("[Package]\n") + kSizeKey + std::to_string(size) + "\n" + kValidatorKey + validator + "\n";
  if (!done.empty()) text += kDoneKey + FormatSpans(done) + "\n";
  const std::string temporary = TemporaryPath(path);
  platform::File file;
  const bool written =
      file.Open(temporary, platform::File::WriteTruncate) && file.Write(text.data(), text.size()) && file.Flush();
  file.Close();
  if (written && MoveFileOverwrite(temporary, path, true)) return true;
  platform::DeleteFileAt(temporary);
  return false;
}

// Subfiles of another version would be joined with this one's bytes: they
// go before anything is fetched. A folder without a record (an older
// program's) keeps its subfiles, as it always did.
void ForgetOtherVersions(const CDownloadContext* context, int64_t size, const std::string& validator) {
  const std::string path = RecordPath(context);
  if (path.empty()) return;
  const PackageRecord record = ReadRecord(path);
  if (record.present && record.size == size && record.validator == validator) return;
  if (record.damaged) {
    WriteLog(LogLevel::Error,
             "GEN SUB TASKS::The package record %s is not one this program wrote, fetching the "
             "package anew\n",
             path.c_str());
  } else if (record.present) {
    WriteLog(LogLevel::Info,
             "GEN SUB TASKS::The package on the server is not the one of the subfiles in place, "
             "fetching it anew\n");
  }
  if (record.present) {
    for (int d = 0; d < kMaxSubfileCount; ++d) {
      platform::DeleteFileAt(SubfilePath(context->TargetDir(), d));
      platform::DeleteFileAt(TemporaryPath(SubfilePath(context->TargetDir(), d)));
    }
    platform::DeleteFileAt(TemporaryPath(PackagePath(context->TargetDir())));
  }
  if (!WriteRecord(path, size, validator))
    WriteLog(LogLevel::Error, "GEN SUB TASKS::Failed to write the package record %s: %s\n", path.c_str(),
             GetLastErrorText().c_str());
}

// ---- the merge ----

// Copies one subfile onto the end of the package, moving the progress after
// every block. The bytes that reached the package.
int64_t AppendSubfile(CDownloadContext* context, platform::File& package, platform::File& subfile, double totalKB,
                      double& mergedKB) {
  std::unique_ptr<char[]> buffer(new char[kMergeBufferSize]);
  int64_t copied = 0;
  for (;;) {
    const long long n = subfile.Read(buffer.get(), kMergeBufferSize);
    if (n <= 0) break;
    // A failed write leaves the package short: the count then shows it.
    if (!package.Write(buffer.get(), static_cast<size_t>(n))) break;
    mergedKB += static_cast<double>(n) / 1024;
    context->SetProgress(static_cast<float>(mergedKB / totalKB));
    copied += n;
  }
  return copied;
}

// Every subfile present with its range's length, before the package is
// touched: a merge that stopped at a missing one would leave no package.
bool CheckSubfiles(const std::vector<SubfileTask>& tasks) {
  for (const SubfileTask& task : tasks) {
    platform::File subfile;
    if (!subfile.Open(task.path, platform::File::ReadExisting)) {
      WriteLog(LogLevel::Error, "MERGE FILE::Failed to open subfile: %s, errCode: %d!\n", task.path.c_str(),
               platform::LastErrorCode());
      return false;
    }
    const int64_t length = subfile.Size();
    if (length != task.size) {
      WriteLog(LogLevel::Error, "MERGE FILE::Subfile %s has %lld Bytes instead of %lld!\n", task.path.c_str(),
               static_cast<long long>(length), static_cast<long long>(task.size));
      return false;
    }
  }
  return true;
}

bool CopySubfiles(CDownloadContext* context, platform::File& package, const std::vector<SubfileTask>& tasks) {
  double totalBytes = 0;
  for (const SubfileTask& task : tasks) totalBytes += static_cast<double>(task.size);
  const double totalKB = totalBytes / 1024;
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
    context->SetCurrentIndex(static_cast<uint32_t>(i));
    context->SetCurrentName(task.path);
    const int64_t copied = AppendSubfile(context, package, subfile, totalKB, mergedKB);
    subfile.Close();
    if (copied != task.size) {
      WriteLog(LogLevel::Error, "MERGE FILE::Unmatched written bytes %lld and file bytes %lld, %s!\n",
               static_cast<long long>(copied), static_cast<long long>(task.size), task.path.c_str());
      return false;
    }
  }
  return true;
}

}  // namespace

// "[Package]", then "Size=" and "Validator=" lines; other lines are skipped.
// The validator is kept byte for byte: an ETag's quotes are part of it.
PackageRecord ParsePackageRecord(const std::string& text) {
  PackageRecord record;
  std::string sizeText, doneText;
  bool haveDone = false;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(begin, end - begin);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.compare(0, sizeof kSizeKey - 1, kSizeKey) == 0) {
      sizeText = line.substr(sizeof kSizeKey - 1);
      record.present = true;
    } else if (line.compare(0, sizeof kValidatorKey - 1, kValidatorKey) == 0) {
      record.validator = line.substr(sizeof kValidatorKey - 1);
    } else if (line.compare(0, sizeof kDoneKey - 1, kDoneKey) == 0) {
      doneText = line.substr(sizeof kDoneKey - 1);
      haveDone = true;
    }
    begin = end + 1;
  }
  if (!record.present) return record;
  if (!platform::ParseDecimal(sizeText, record.size) || (haveDone && !ParseSpans(doneText, record.size, record.done))) {
    PackageRecord damaged;
    damaged.present = damaged.damaged = true;
    return damaged;
  }
  return record;
}

std::string PackagePath(const std::string& targetDir) { return targetDir + "/QZClient.zip"; }

void SetSubfileGranularity(uint64_t bytes) {
  g_granularity.store(bytes > 0 ? bytes : kDefaultGranularity, std::memory_order_relaxed);
}

bool PlanSubfiles(const CDownloadContext& context, SubfilePlan& plan) {
  WriteLog(LogLevel::Info, "GEN SUB TASKS::Fetch whole package size...\n");
  double size = 0;
  std::string validator;
  // The package's servers in turn until one names its size. A server that
  // names no length (-1) leaves nothing to plan by: that is no empty package.
  const std::vector<std::string>& urls = context.SeedUrls();
  std::string url;
  bool probed = false;
  for (plan.server = 0; plan.server < urls.size() && !probed; ++plan.server) {
    url = urls[plan.server];
    SizeAnswer answer;
    probed = GetRemoteFileSize(url, size, nullptr, &answer) && size >= 0;
    plan.probe = answer.outcome;
    validator = answer.validator;
    if (!probed) WriteLog(LogLevel::Error, "GEN SUB TASKS::Failed to fetch file size: %s\n", url.c_str());
  }
  if (!probed) return false;
  --plan.server;
  WriteLog(LogLevel::Info, "GEN SUB TASKS::Total file size %s, %lf\n", url.c_str(), size);
  plan.size = size;
  const uint64_t granularity = g_granularity.load(std::memory_order_relaxed);
  const double granules = std::ceil(size / static_cast<double>(granularity));
  const int count = granules > kMaxSubfileCount ? kMaxSubfileCount + 1 : static_cast<int>(granules);
  WriteLog(LogLevel::Info, "GEN SUB TASKS::Subfile Granularity: %lf MB, Subfile Count: %d\n",
           static_cast<double>(granularity) / 1048576, count);
  if (count > kMaxSubfileCount) {
    // The names R00 to R99 have no room for more; further ones would clash.
    WriteLog(LogLevel::Error, "GEN SUB TASKS::Package of %.0lf subfiles is over the limit of %d subfiles: %s\n",
             granules, kMaxSubfileCount, url.c_str());
    return false;
  }
  if (count > 0) ForgetOtherVersions(&context, static_cast<int64_t>(size), validator);
  std::vector<SubfileTask>& tasks = plan.tasks;
  tasks.assign(static_cast<size_t>(count), SubfileTask());
  const int64_t step = static_cast<int64_t>(granularity);
  for (int d = 0; d < count; ++d) {
    SubfileTask& task = tasks[static_cast<size_t>(d)];
    task.beginOffset = d * step;
    task.endOffset = d + 1 < count ? (d + 1) * step - 1 : static_cast<int64_t>(static_cast<uint64_t>(size)) - 1;
    task.size = task.endOffset - task.beginOffset + 1;
    task.index = d;
    task.path = SubfilePath(context.TargetDir(), d);
  }
  return true;
}

namespace {

// Not write-through: a sync per block made the merge many times slower.
// The package is synced once, before it takes its name.
bool WriteMergedPackage(CDownloadContext* context, const std::string& temporary,
                        const std::vector<SubfileTask>& tasks) {
  platform::File package;
  if (!package.Open(temporary, platform::File::WriteTruncate)) {
    WriteLog(LogLevel::Error, "MERGE FILE::Failed to create merged file %s, errCode: %d!\n", temporary.c_str(),
             platform::LastErrorCode());
    return false;
  }
  if (!CopySubfiles(context, package, tasks)) return false;
  if (!package.Flush()) {
    WriteLog(LogLevel::Error, "MERGE FILE::Failed to write merged file %s to disk, errCode: %d!\n", temporary.c_str(),
             platform::LastErrorCode());
    return false;
  }
  return true;
}

bool PutPackageInPlace(const std::string& temporary, const std::string& path) {
  if (platform::IsReadOnly(path)) platform::SetReadOnly(path, false);
  if (MoveFileOverwrite(temporary, path, true)) return true;
  WriteLog(LogLevel::Error, "MERGE FILE::Failed to move merged file %s to %s: %s\n", temporary.c_str(), path.c_str(),
           GetLastErrorText().c_str());
  return false;
}

}  // namespace

bool MergeSubfiles(CDownloadContext* context, const std::vector<SubfileTask>& tasks) {
  if (!CheckSubfiles(tasks)) return false;
  const std::string path = PackagePath(context->TargetDir());
  const std::string temporary = TemporaryPath(path);
  if (!WriteMergedPackage(context, temporary, tasks) || !PutPackageInPlace(temporary, path)) {
    platform::DeleteFileAt(temporary);
    return false;
  }
  for (const SubfileTask& task : tasks) platform::DeleteFileAt(task.path);
  const std::string record = RecordPath(context);
  if (!record.empty()) platform::DeleteFileAt(record);
  return true;
}

std::string RecordedPackageValidator(const CDownloadContext* context) {
  const std::string path = RecordPath(context);
  return path.empty() ? std::string() : ReadRecord(path).validator;
}

namespace {

// ---- fetching into the package's partial file ----

// Subfiles or their partial files of an earlier run, whose bytes the run
// keeps by going on with them.
bool SubfilesInPlace(const std::vector<SubfileTask>& tasks) {
  for (const SubfileTask& task : tasks)
    if (platform::PathExists(task.path) || platform::PathExists(TemporaryPath(task.path))) return true;
  return false;
}

// The bytes written into the partial file as the ranges' workers end, and
// the record that names them, rewritten as each worker ends (ranges are at
// least a 128th of a granule, so that is a few dozen times for a package of
// gigabytes). The file is synced first, so the record never names a byte
// that a power loss could take; most of it is on disk by then, its write-back
// started as it arrived.
class ArchiveProgress {
 public:
  ArchiveProgress(platform::File& file, std::string recordPath, int64_t size, std::string validator, Spans done)
      : m_file(file),
        m_recordPath(std::move(recordPath)),
        m_size(size),
        m_validator(std::move(validator)),
        m_done(std::move(done)) {}

  void Add(int64_t first, int64_t end) {
    AddSpan(m_done, first, end);
    m_unsaved += end - first;
    Save();
  }
  bool Save() {
    if (m_unsaved == 0) return true;
    if (!m_file.Flush()) {
      WriteLog(LogLevel::Error, "DOWNLOAD FILE ERROR::Failed to write the package's partial file to disk: %s\n",
               GetLastErrorText().c_str());
      return false;
    }
    if (!m_recordPath.empty() && !WriteRecord(m_recordPath, m_size, m_validator, m_done)) {
      WriteLog(LogLevel::Error, "DOWNLOAD FILE ERROR::Failed to write the package record %s: %s\n",
               m_recordPath.c_str(), GetLastErrorText().c_str());
      return false;
    }
    m_unsaved = 0;
    return true;
  }
  const Spans& Done() const { return m_done; }

 private:
  platform::File& m_file;
  const std::string m_recordPath;
  const int64_t m_size;
  const std::string m_validator;
  Spans m_done;
  int64_t m_unsaved = 0;
};

// The missing spans cut into ranges for the pool: at most a sixteenth of a
// granule each (so that five connections share the package to its end and
// a cut-off range costs little), at least a hundred-and-twenty-eighth (so
// that a small rest is one request), and otherwise a fifth of what is
// missing, so that a small package still goes over five connections.
std::vector<SubfileTask> CutRanges(const Spans& missing, const std::string& path) {
  const int64_t granule = static_cast<int64_t>(g_granularity.load(std::memory_order_relaxed));
  const int64_t longest = std::max<int64_t>(granule / 16, 1);
  const int64_t shortest = std::max<int64_t>(granule / 128, 1);
  const int64_t share = (SpannedBytes(missing) + kConnections - 1) / kConnections;
  const int64_t step = std::min(longest, std::max(shortest, share));
  std::vector<SubfileTask> ranges;
  for (const auto& span : missing) {
    for (int64_t first = span.first; first < span.second; first += step) {
      SubfileTask range;
      range.beginOffset = first;
      range.endOffset = std::min(span.second, first + step) - 1;
      range.size = range.endOffset - first + 1;
      range.index = static_cast<int32_t>(ranges.size());
      range.path = path;
      ranges.push_back(range);
    }
  }
  return ranges;
}

// The bytes the record names, if the partial file is still the one they
// were written to (of the package's length); else none, and the file starts
// afresh. The file is then open, as long as the package.
bool OpenPartialPackage(const std::string& path, int64_t size, Spans& done, platform::File& file) {
  if (!done.empty() && platform::FileSize64(path) != size) {
    WriteLog(LogLevel::Info, "DOWNLOAD FILE INFO::%s is not the partial package the record names, starting afresh\n",
             path.c_str());
    done.clear();
  }
  // Emptied first, then opened as the workers open it: where a writer's open
  // excludes other writers, theirs would fail.
  const bool emptied = !done.empty() || file.Open(path, platform::File::WriteTruncate);
  file.Close();
  if (!emptied || !file.Open(path, platform::File::WriteShared) || !file.Reserve(size)) {
    WriteLog(LogLevel::Error, "DOWNLOAD FILE ERROR::Failed to make %s of %lld Bytes: %s\n", path.c_str(),
             static_cast<long long>(size), GetLastErrorText().c_str());
    return false;
  }
  return true;
}

bool FetchIntoPartialPackage(CDownloadContext* context, const SubfilePlan& plan) {
  const std::string recordPath = RecordPath(context);
  const PackageRecord record = recordPath.empty() ? PackageRecord() : ReadRecord(recordPath);
  const int64_t size = static_cast<int64_t>(plan.size);
  const std::string partial = TemporaryPath(PackagePath(context->TargetDir()));
  Spans done = record.size == size ? record.done : Spans();
  platform::File file;
  if (!OpenPartialPackage(partial, size, done, file)) return false;
  ArchiveProgress progress(file, recordPath, size, record.validator, done);

  CHugeFileRangeDownloadThreadPool pool;
  pool.m_urls = context->SeedUrls();
  pool.m_validatorServer = plan.server;
  pool.SetMaxThreadCount();
  pool.SetContext(context);
  pool.m_packageSize = size;
  pool.m_ifRange = record.validator;
  const std::vector<SubfileTask> ranges = CutRanges(MissingSpans(done, size), partial);
  // The ranges are this run's work items.
  if (!ranges.empty()) context->SetFileCount(static_cast<uint32_t>(ranges.size()));
  pool.RunInPlace(ranges, SpannedBytes(done), [&progress](int64_t first, int64_t end) { progress.Add(first, end); });
  // What a stop or a failure leaves is named too, so the next run resumes it.
  const bool saved = progress.Save();
  if (progress.Done().empty()) {
    // A file as long as the package that holds none of it only takes room.
    file.Close();
    platform::DeleteFileAt(partial);
  }
  return saved && pool.AllSubfilesDone() && MissingSpans(progress.Done(), size).empty();
}

bool PutPartialPackageInPlace(CDownloadContext* context, const SubfilePlan& plan) {
  const std::string path = PackagePath(context->TargetDir());
  const std::string partial = TemporaryPath(path);
  const std::string recordPath = RecordPath(context);
  const int64_t size = static_cast<int64_t>(plan.size);
  const Spans missing = MissingSpans(recordPath.empty() ? Spans() : ReadRecord(recordPath).done, size);
  const int64_t length = platform::FileSize64(partial);
  if (!missing.empty() || length != size) {
    WriteLog(LogLevel::Error, "MERGE FILE::%s has %lld Bytes of %lld on disk, %lld Bytes long!\n", partial.c_str(),
             static_cast<long long>(size - SpannedBytes(missing)), static_cast<long long>(size),
             static_cast<long long>(length));
    return false;
  }
  WriteLog(LogLevel::Info, "MERGE FILE::Every range is in %s, moving it to %s ...\n", partial.c_str(), path.c_str());
  context->SetCurrentIndex(0);
  context->SetCurrentName(partial);
  // Synced before the record named its bytes.
  if (!PutPackageInPlace(partial, path)) return false;
  context->SetProgress(1.0f);
  platform::DeleteFileAt(recordPath);
  return true;
}

}  // namespace

bool FetchPackage(CDownloadContext* context, SubfilePlan& plan) {
  plan.inSubfiles = SubfilesInPlace(plan.tasks);
  if (!plan.inSubfiles) return FetchIntoPartialPackage(context, plan);
  WriteLog(LogLevel::Info, "DOWNLOAD FILE INFO::Subfiles of an earlier run are in place, going on with them\n");
  // Their merge rewrites the partial package: what the record says of it goes.
  const std::string recordPath = RecordPath(context);
  const PackageRecord record = recordPath.empty() ? PackageRecord() : ReadRecord(recordPath);
  if (!record.done.empty()) WriteRecord(recordPath, record.size, record.validator);
  return RunRangeDownloadPool(context, plan.tasks, plan.server);
}

bool FinishPackage(CDownloadContext* context, const SubfilePlan& plan) {
  return plan.inSubfiles ? MergeSubfiles(context, plan.tasks) : PutPartialPackageInPlace(context, plan);
}

}  // namespace VodoZorezire
