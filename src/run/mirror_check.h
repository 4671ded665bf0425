// Whether a package's mirror serves the package the run is fetching: before
// a mirror serves a range, it must show, for bytes the run already holds,
// the same bytes. A mirror holding another archive of the same length
// would otherwise splice it into this one. A mirror found stale is dropped
// for the package; one that matched is not asked again.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "run/download_context.h"
#include "net/easy_handle.h"

namespace VodoZorezire {

// Bytes of the package on disk: `length` of them from package offset
// `first`, at `fileOffset` in the file at path.
struct HeldBytes {
  std::string path;
  int64_t fileOffset = 0;
  int64_t first = 0;
  int64_t length = 0;
};

class CMirrorCheck {
 public:
  // The most compared: the 64 KiB before the resume point.
  static constexpr int64_t kOverlap = 65536;

  // A new package: no verdicts, nothing held.
  void Reset(int64_t packageSize, std::string probePath);
  // Bytes the run holds that any check may use (a range done in this run,
  // or one an earlier run recorded).
  void AddHeld(const HeldBytes& held);
  // True when mirrorUrl may serve a range: it showed the same bytes as the
  // run holds (own, when it has any, else any the run holds), or the run
  // holds none to compare. False when it is stale (logged once) or could
  // not show them.
  bool Serves(const std::string& mirrorUrl, const HeldBytes* own, CDownloadContext* context, EasyHandle* handle,
              int tag);

 private:
  enum class Verdict { Same, Stale };
  bool Compare(const std::string& mirrorUrl, const HeldBytes& held, CDownloadContext* context, EasyHandle* handle,
               int tag, bool& answered);

  std::mutex m_lock;
  std::map<std::string, Verdict> m_verdicts;
  std::vector<HeldBytes> m_held;
  int64_t m_packageSize = -1;
  std::string m_probePath;
};

}  // namespace VodoZorezire
