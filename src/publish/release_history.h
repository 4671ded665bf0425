// What a publish knows of the release already in OUT: the files its live
// list names (clients may be downloading them right now), and which of
// them a new release may delete.
#pragma once

#include <string>
#include <vector>

#include "publish/change_report.h"

namespace tarvo_publish {

// The files the release's live list names. False when OUT has no list or it
// cannot be read (then nothing of an earlier release is known).
bool ReadLiveList(const std::string& listPath, const std::string& scratchPath, ListedFiles& files);

// Deletes every file under filesDir that neither release names (what an
// earlier publish kept, or left half written) and the folders this empties.
// The names of what was deleted go to deleted.
bool DeleteUnlisted(const std::string& filesDir, const ListedFiles& now, const ListedFiles& before,
                    std::vector<std::string>& deleted, std::string& error);

}  // namespace tarvo_publish
