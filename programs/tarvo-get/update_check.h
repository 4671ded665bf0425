// tarvo-get over an installed game: what the release changes, said line by
// line before the update starts, and the update's space rule (what it
// writes and the largest file it rebuilds, not the 35 GB of a first install).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "run/update_plan.h"
#include "progress_view.h"

namespace tarvo_get {

// The facts of the check, one a line: up to date, or the files the update
// writes, what it fetches and the space it needs beside what is free.
std::vector<std::string> UpdateLines(const VodoZorezire::UpdatePlan& plan, double freeGB);

// Says what the check found, then applies the update's space rule (unless
// checkSpace is false): false, with the reason on stderr, when the update
// does not fit into what is free on dir's volume.
bool TellUpdate(const VodoZorezire::UpdatePlan& plan, const std::string& dir, bool checkSpace, ProgressView& view);

// The line after the update's run: the files it wrote and what it fetched;
// empty when the check found nothing to update.
std::string UpdatedLine(const VodoZorezire::UpdatePlan& plan, uint64_t fetchedBytes);

}  // namespace tarvo_get
