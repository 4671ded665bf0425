// The comparison of a mirror's bytes with the bytes a package run holds.
#include "run/mirror_check.h"

#include <algorithm>
#include <memory>

#include "net/fetch.h"
#include "platform/files.h"
#include "support/download_log.h"

namespace VodoZorezire {

namespace {

bool ReadAt(const std::string& path, int64_t offset, int64_t length, std::string& bytes) {
  platform::File file;
  if (!file.Open(path, platform::File::ReadExisting) || !file.Seek(offset)) return false;
  bytes.assign(static_cast<size_t>(length), '\0');
  int64_t got = 0;
  while (got < length) {
    const long long n = file.Read(&bytes[static_cast<size_t>(got)], static_cast<size_t>(length - got));
    if (n <= 0) return false;
    got += n;
  }
  return true;
}

// The last kOverlap bytes of what is held: those just before a resume point.
HeldBytes Tail(const HeldBytes& held) {
  HeldBytes tail = held;
  const int64_t length = std::min(held.length, CMirrorCheck::kOverlap);
  tail.fileOffset += held.length - length;
  tail.first += held.length - length;
  tail.length = length;
  return tail;
}

}  // namespace

void CMirrorCheck::Reset(int64_t packageSize, std::string probePath) {
  std::lock_guard<std::mutex> hold(m_lock);
  m_verdicts.clear();
  m_held.clear();
  m_packageSize = packageSize;
  m_probePath = std::move(probePath);
}

void CMirrorCheck::AddHeld(const HeldBytes& held) {
  if (held.length <= 0) return;
  std::lock_guard<std::mutex> hold(m_lock);
  m_held.push_back(held);
}

bool CMirrorCheck::Serves(const std::string& mirrorUrl, const HeldBytes* own, CDownloadContext* context,
                          EasyHandle* handle, int tag) {
  HeldBytes held;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    const auto known = m_verdicts.find(mirrorUrl);
    if (known != m_verdicts.end()) return known->second == Verdict::Same;
    if (own && own->length > 0)
      held = *own;
    else if (!m_held.empty())
      held = m_held.front();
  }
  // Nothing on disk to compare with: nothing to splice either yet. The
  // archive's own check after the download is the last guard.
  if (held.length <= 0) return true;
  held = Tail(held);
  bool answered = false;
  const bool same = Compare(mirrorUrl, held, context, handle, tag, answered);
  // A mirror that could not answer is not judged: it fails its range as
  // any server would, and is asked again for the next.
  if (!answered) return false;
  std::lock_guard<std::mutex> hold(m_lock);
  if (!same && m_verdicts.emplace(mirrorUrl, Verdict::Stale).second)
    WriteLog(LogLevel::Error,
             "DOWNLOAD FILE ERROR::Stale mirror %s: its bytes %lld-%lld differ from the package's, it is not used "
             "for the package\n",
             mirrorUrl.c_str(), static_cast<long long>(held.first),
             static_cast<long long>(held.first + held.length - 1));
  if (same) m_verdicts.emplace(mirrorUrl, Verdict::Same);
  return same;
}

bool CMirrorCheck::Compare(const std::string& mirrorUrl, const HeldBytes& held, CDownloadContext* context,
                           EasyHandle* handle, int tag, bool& answered) {
  std::string probePath;
  int64_t packageSize;
  {
    std::lock_guard<std::mutex> hold(m_lock);
    probePath = m_probePath + "." + std::to_string(tag);
    packageSize = m_packageSize;
  }
  std::string mine;
  if (!ReadAt(held.path, held.fileOffset, held.length, mine)) {
    answered = false;
    return false;
  }
  FetchRequest request;
  request.context = context;
  request.url = mirrorUrl;
  request.target = probePath;
  request.rangeFirst = static_cast<uint64_t>(held.first);
  request.rangeLast = static_cast<uint64_t>(held.first + held.length - 1);
  request.limits.resourceSize = packageSize;
  request.limits.paced = false;
  request.handle = handle;
  FetchOutcome outcome;
  request.outcome = &outcome;
  std::string theirs;
  const bool fetched = FetchURL(request) && ReadAt(probePath, 0, held.length, theirs);
  platform::DeleteFileAt(probePath);
  platform::DeleteFileAt(probePath + ".tmp");
  // Another length, or a range for other bytes, is an answer too: not ours.
  answered = fetched || outcome.result == FetchResult::WrongRange || outcome.result == FetchResult::TooLong;
  return fetched && theirs == mine;
}

}  // namespace VodoZorezire
