// The change report: the release before and this one compared by name,
// size and MD5.
#include "publish/change_report.h"

namespace tarvo_publish {

void CompareReleases(const ListedFiles& before, const ListedFiles& now, ReleaseChanges& changes) {
  for (const auto& file : now) {
    const auto old = before.find(file.first);
    if (old == before.end())
      changes.added.push_back(file.first);
    else if (old->second.size != file.second.size || old->second.md5 != file.second.md5)
      changes.changed.push_back(file.first);
  }
  for (const auto& file : before)
    if (now.count(file.first) == 0) changes.removed.push_back(file.first);
}

}  // namespace tarvo_publish
