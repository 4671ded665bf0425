// The per-file worker's rebuild by blocks: a changed or damaged file with a
// block map is put together from what is on disk and the missing runs,
// before the worker would fetch it whole.
#include "core/delta_rebuild.h"
#include "core/file_download_pool.h"
#include "platform/files.h"
#include "support/download_log.h"

namespace VodoZorezire {

bool CFileDownloadThread::RebuildByBlocks() {
  if (m_file.blockMap.empty() || m_file.size == 0) return false;
  WriteLog(LogLevel::Info, "DOWNLOAD THREAD %d::Rebuilding %s from the blocks on disk\n", m_index, m_file.name.c_str());
  DeltaStats stats;
  std::string why;
  const std::string partial = m_localPath + ".tmp";
  if (!RebuildFromBlocks(m_context, m_file, m_localPath, m_index, &stats, &why)) {
    // A pause keeps what the rebuild wrote: the next run checks it block by
    // block and goes on from there.
    if (Stopping()) return false;
    WriteLog(LogLevel::Error, "DOWNLOAD THREAD %d::Rebuilding %s by blocks failed (%s), fetching the whole file\n",
             m_index, m_file.name.c_str(), why.c_str());
    platform::DeleteFileAt(partial);
    return false;
  }
  FetchOutcome outcome;
  if (!AdoptCompletePartial(&outcome)) {
    WriteLog(LogLevel::Error, "DOWNLOAD THREAD %d::Rebuilt %s fails its digest, fetching the whole file\n", m_index,
             m_file.name.c_str());
    platform::DeleteFileAt(partial);
    return false;
  }
  m_lastOutcome = outcome;
  m_context->AddPresentKB(static_cast<double>(stats.reusedBytes) / 1024);
  m_context->AddCompletedKB(static_cast<double>(m_file.size - std::min(stats.reusedBytes, m_file.size)) / 1024);
  m_context->ResetWorkerSlot(m_index);
  m_status = FILE_DOWNLOAD_STATUS_SUCCESS;
  WriteLog(LogLevel::Info,
           "DOWNLOAD THREAD %d::File %s rebuilt by blocks: %llu bytes reused, %llu fetched, block map %llu, digest "
           "checked\n",
           m_index, m_file.name.c_str(), static_cast<unsigned long long>(stats.reusedBytes),
           static_cast<unsigned long long>(stats.fetchedBytes), static_cast<unsigned long long>(stats.mapBytes));
  return true;
}

}  // namespace VodoZorezire
