// The per-file worker's rebuild from the disk: a file whose content a file
// of the installed release has under another name is copied from it; a
// changed or damaged file with a block map is put together from older
// copies and the missing runs, before the worker would fetch it whole.
#include <algorithm>
#include <cctype>
#include <set>

#include "run/delta_rebuild.h"
#include "run/file_download_pool.h"
#include "release/list_names.h"
#include "platform/directories.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "support/download_log.h"
#include "support/file_utils.h"

namespace VodoZorezire {

namespace {

// Files of the installed release that the new list no longer names, as
// rebuild sources of a file with nothing at its name (renamed and changed):
// the few closest in size, which are the likeliest earlier versions.
constexpr size_t kMostElsewhereCopies = 2;

std::string UpperMd5(const char* md5) {
  std::string text = md5;
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::string CFileDownloadThread::LocalPathOf(const std::string& name) const {
  return m_targetDir + platform::NativeSeparator() + name;
}

// A file of the installed release (by the record) elsewhere in the folder
// with this file's size and MD5; its bytes are checked on the copy all the
// same, so a record that is out of date costs only the copy.
std::string CFileDownloadThread::InstalledTwin() const {
  CDownloadStateFile* record = m_context->StateFile();
  if (!record) return std::string();
  const std::string own = ListNameKey(m_file.name);
  for (const std::string& name : record->NamesWithContent(m_file.size, UpperMd5(m_file.md5))) {
    if (ListNameKey(name) == own) continue;
    const std::string path = LocalPathOf(name);
    if (platform::FileSize64(path) == static_cast<int64_t>(m_file.size)) return path;
  }
  return std::string();
}

std::vector<std::string> CFileDownloadThread::OlderCopies() const {
  if (platform::LookAt(m_localPath).kind == platform::PathKind::File) return {m_localPath};
  CDownloadStateFile* record = m_context->StateFile();
  if (!record) return {};
  std::set<std::string> listed;
  for (const FileInfo& file : m_context->Files()) listed.insert(ListNameKey(file.name));
  std::vector<std::pair<uint64_t, std::string>> gone;  // by distance in size
  for (const auto& mark : record->DescribedMarks()) {
    if (listed.count(ListNameKey(mark.first))) continue;
    const std::string path = LocalPathOf(mark.first);
    const int64_t size = platform::FileSize64(path);
    if (size <= 0 || static_cast<uint64_t>(size) != mark.second.size) continue;
    const uint64_t distance = std::max(m_file.size, mark.second.size) - std::min(m_file.size, mark.second.size);
    gone.emplace_back(distance, path);
  }
  std::sort(gone.begin(), gone.end());
  std::vector<std::string> copies;
  for (size_t i = 0; i < gone.size() && i < kMostElsewhereCopies; ++i) copies.push_back(gone[i].second);
  return copies;
}

// The partial file, whole and checked by the digest its writing computed,
// takes the file's name; false (and the partial file gone) when it fails.
bool CFileDownloadThread::AdoptBuiltPartial(const char* how, uint64_t reused) {
  FetchOutcome outcome;
  if (!AdoptCompletePartial(&outcome, true)) {
    WriteLog(LogLevel::Error, "DOWNLOAD THREAD %d::%s %s fails its digest, fetching the whole file\n", m_index, how,
             m_file.name.c_str());
    return false;
  }
  m_lastOutcome = outcome;
  m_context->AddPresentKB(static_cast<double>(reused) / 1024);
  m_context->AddCompletedKB(static_cast<double>(m_file.size - std::min(reused, m_file.size)) / 1024);
  m_context->ResetWorkerSlot(m_index);
  m_status = FILE_DOWNLOAD_STATUS_SUCCESS;
  return true;
}

bool CFileDownloadThread::CopyInstalledTwin() {
  const std::string twin = InstalledTwin();
  if (twin.empty()) return false;
  WriteLog(LogLevel::Info, "DOWNLOAD THREAD %d::Copying %s from %s, which has its content\n", m_index,
           m_file.name.c_str(), twin.c_str());
  CreateParentDirectories(m_localPath);
  m_digest.SetSha256(!m_file.sha256.empty());
  m_digest.SetPipelined(true);
  if (!CopyFileThrough(twin, m_localPath + ".tmp", &m_digest, [this] { return !Stopping(); })) {
    platform::DeleteFileAt(m_localPath + ".tmp");
    return false;
  }
  if (!AdoptBuiltPartial("Copied", m_file.size)) return false;
  WriteLog(LogLevel::Info, "DOWNLOAD THREAD %d::File %s copied from %s, digest checked\n", m_index, m_file.name.c_str(),
           twin.c_str());
  return true;
}

bool CFileDownloadThread::RebuildByBlocks() {
  if (m_file.size == 0) return false;
  if (CopyInstalledTwin()) return true;
  if (Stopping() || m_file.blockMap.empty()) return false;
  RebuildInput input;
  input.file = &m_file;
  input.localPath = m_localPath;
  input.olderCopies = OlderCopies();
  input.index = m_index;
  input.digest = &m_digest;
  const std::string partial = m_localPath + ".tmp";
  if (input.olderCopies.empty() && platform::FileSize64(partial) <= 0) return false;
  WriteLog(LogLevel::Info, "DOWNLOAD THREAD %d::Rebuilding %s from the blocks on disk\n", m_index, m_file.name.c_str());
  m_digest.SetSha256(!m_file.sha256.empty());
  m_digest.SetPipelined(true);
  DeltaStats stats;
  std::string why;
  if (!RebuildFromBlocks(m_context, input, &stats, &why)) {
    // A pause keeps what the rebuild wrote: the next run checks it block by
    // block and goes on from there.
    if (Stopping()) return false;
    WriteLog(LogLevel::Error, "DOWNLOAD THREAD %d::Rebuilding %s by blocks failed (%s), fetching the whole file\n",
             m_index, m_file.name.c_str(), why.c_str());
    // Without its map the rebuild wrote nothing: the partial file is still
    // the plain download's, which the whole-file fetch resumes (a network
    // that went away must not cost the bytes already here). Once blocks were
    // placed it is no longer a prefix of the file.
    if (stats.mapBytes > 0 || stats.fetchedBytes > 0 || stats.reusedBytes > 0) platform::DeleteFileAt(partial);
    return false;
  }
  if (!AdoptBuiltPartial("Rebuilt", stats.reusedBytes)) return false;
  WriteLog(LogLevel::Info,
           "DOWNLOAD THREAD %d::File %s rebuilt by blocks: %llu bytes reused, %llu fetched, block map %llu, digest "
           "checked\n",
           m_index, m_file.name.c_str(), static_cast<unsigned long long>(stats.reusedBytes),
           static_cast<unsigned long long>(stats.fetchedBytes), static_cast<unsigned long long>(stats.mapBytes));
  return true;
}

}  // namespace VodoZorezire
