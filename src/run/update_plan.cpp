// The update's plan, decided file by file as the per-file pool and its
// workers decide (see InspectLocalFile and InspectPartialFile there).
#include "run/update_plan.h"

#include <algorithm>
#include <unordered_set>

#include "run/download_context.h"
#include "run/file_download_pool.h"
#include "release/list_names.h"
#include "run/package_items.h"
#include "platform/directories.h"
#include "platform/directory_list.h"
#include "platform/files.h"

namespace VodoZorezire {

namespace {

// A recorded package archive that is gone once unpacked stays done while
// its items are in place (or it has no item list, as an older program left
// it); any other recorded file that is missing is fetched again.
bool RecordVouchesForMissing(const FileInfo& file, const std::string& targetDir, CDownloadStateFile* record) {
  if (!record || !record->IsFileDone(file.name) || record->DisagreesWith(file)) return false;
  if (!IsListedPackageArchive(file.name)) return false;
  std::vector<PackageItem> items;
  if (!ReadPackageItems(targetDir + "/DL", file.name, &items)) return true;
  return FirstItemOutOfPlace(targetDir, items).empty();
}

// Whether the run writes the file, and what stands for it on the disk.
bool NeedsWriting(const FileInfo& file, const std::string& targetDir, CDownloadStateFile* record,
                  PlannedFile* planned) {
  const std::string path = targetDir + platform::NativeSeparator() + file.name;
  const platform::PathInfo atName = platform::LookAt(path);
  if (atName.kind == platform::PathKind::File) {
    const bool changed = (record && record->DisagreesWith(file)) || static_cast<uint64_t>(atName.size) != file.size;
    if (!changed) return false;
    planned->hasOldCopy = true;
    planned->oldSize = static_cast<uint64_t>(atName.size);
    return true;
  }
  if (atName.kind != platform::PathKind::Missing) return true;
  const platform::PathInfo partial = platform::LookAt(path + ".tmp");
  if (partial.kind == platform::PathKind::File && static_cast<uint64_t>(partial.size) <= file.size) {
    planned->partialBytes = static_cast<uint64_t>(partial.size);
    return true;
  }
  return !RecordVouchesForMissing(file, targetDir, record);
}

}  // namespace

uint64_t WholeFileFetch(const FileInfo& listed, const PlannedFile& planned) {
  return listed.size - std::min(listed.size, planned.partialBytes);
}

UpdatePlan PlanUpdate(const std::vector<FileInfo>& files, const std::string& targetDir, CDownloadStateFile* record,
                      const FetchEstimate& estimate) {
  UpdatePlan plan;
  plan.made = true;
  std::unordered_set<std::string> seen;
  for (const FileInfo& file : files) {
    if (file.name.empty() || !IsSafeListName(file.name) || !seen.insert(ListNameKey(file.name)).second) continue;
    ++plan.listedFiles;
    plan.listedBytes += file.size;
    PlannedFile planned;
    if (!NeedsWriting(file, targetDir, record, &planned)) continue;
    planned.name = file.name;
    planned.size = file.size;
    planned.fetchBytes = std::min(estimate(file, planned), file.size);
    plan.fetchBytes += planned.fetchBytes;
    plan.writeBytes += file.size - std::min(file.size, planned.partialBytes);
    if (planned.hasOldCopy) plan.largestRebuilt = std::max({plan.largestRebuilt, planned.size, planned.oldSize});
    plan.files.push_back(std::move(planned));
  }
  return plan;
}

bool HoldsCompleteInstall(const std::string& targetDir) {
  const std::string dlDir = targetDir + "/DL";
  const platform::PathInfo record = platform::LookAt(dlDir + "/download.ini");
  if (record.kind != platform::PathKind::File || record.size <= 0) return false;
  for (const char* work : {"/seed.data", "/allfilelist.data", "/allfile.list"})
    if (platform::PathExists(dlDir + work)) return false;
  std::vector<std::string> names;
  if (!platform::ListDirectory(targetDir, &names)) return false;
  return std::none_of(names.begin(), names.end(), IsPackageArchiveName);
}

}  // namespace VodoZorezire
