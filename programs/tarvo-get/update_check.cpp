// tarvo-get over an installed game: the lines that say what the update
// changes, and its space rule.
#include "update_check.h"

#include <cstdio>

#include "settings/download_checks.h"

namespace tarvo_get {

using VodoZorezire::UpdatePlan;

namespace {

// Bytes are shown in units of 1048576 with one decimal, so 1572864 bytes gives "1.5 MB".
std::string Megabytes(uint64_t bytes) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f MB", static_cast<double>(bytes) / 1048576);
  return text;
}

std::string Gigabytes(double gb) {
  char text[64];
  std::snprintf(text, sizeof text, "%.1f GB", gb);
  return text;
}

// Only a count of exactly one is singular: 0 gives "0 files" and 1 gives "1 file".
std::string Files(uint64_t count) { return std::to_string(count) + (count == 1 ? " file" : " files"); }

}  // namespace

std::vector<std::string> UpdateLines(const UpdatePlan& plan, double freeGB) {
  // An up-to-date plan yields a single line; otherwise three lines, in which the plan's own file
  // list is set against the release's listed total.
  if (plan.UpToDate()) return {"up to date: all " + Files(plan.listedFiles) + " of the release are in place"};
  return {"update of " + Files(plan.files.size()) + " (of " + std::to_string(plan.listedFiles) + ")",
          "to fetch: " + Megabytes(plan.fetchBytes),
          "space needed: " + Megabytes(plan.SpaceNeeded()) + " (" + Gigabytes(freeGB) + " free)"};
}

bool TellUpdate(const UpdatePlan& plan, const std::string& dir, bool checkSpace, ProgressView& view) {
  const double freeGB = VodoZorezire::GetFreeSpaceGB(dir);
  for (const std::string& line : UpdateLines(plan, freeGB)) view.Line(line);
  // freeGB is turned back into bytes with 1024^3. With 0.5 GB free that is 536870912 bytes, which
  // is less than a 600 MB need (629145600), so the refusal below follows. With checkSpace false,
  // the lines are shown and true comes back whatever is free.
  if (!checkSpace || freeGB * 1024 * 1024 * 1024 >= static_cast<double>(plan.SpaceNeeded())) return true;
  view.Line("tarvo-get: 磁盘空间不足… not enough space for the update on " + dir + ": " +
                Megabytes(plan.SpaceNeeded()) + " needed, " +
                Megabytes(static_cast<uint64_t>(freeGB * 1024 * 1024 * 1024)) +
                " free (--skip-space-check to go ahead)",
            stderr);
  return false;
}

std::string UpdatedLine(const UpdatePlan& plan, uint64_t fetchedBytes) {
  // The string is empty when the plan was not made or writes no files.
  if (!plan.made || plan.files.empty()) return std::string();
  return "updated " + Files(plan.files.size()) + " (" + Megabytes(fetchedBytes) + " fetched)";
}

}  // namespace tarvo_get
