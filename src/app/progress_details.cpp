// The figures under the window's progress bar, and the status line fitted to
// the bar.
#include "app/progress_details.h"

#include <cmath>
#include <cstdio>

#include "support/display_text.h"

namespace VodoZorezire {

namespace {

constexpr double kKiB = 1024.0;

std::string ThreeDigits(double value, const char* unit) {
  char text[32];
  if (value < 9.995)
    std::snprintf(text, sizeof text, "%.2f %s", value, unit);
  else if (value < 99.95)
    std::snprintf(text, sizeof text, "%.1f %s", value, unit);
  else
    std::snprintf(text, sizeof text, "%.0f %s", value, unit);
  return text;
}

}  // namespace

std::string FormatSize(uint64_t bytes) {
  const double b = static_cast<double>(bytes);
  if (b < 999.5 * kKiB) return ThreeDigits(b / kKiB, "KB");
  if (b < 999.5 * kKiB * kKiB) return ThreeDigits(b / kKiB / kKiB, "MB");
  return ThreeDigits(b / kKiB / kKiB / kKiB, "GB");
}

std::string FormatTimeLeft(double seconds) {
  if (!(seconds >= 0)) return std::string();
  if (seconds < 60) return "剩余不到 1 分钟";
  const long minutes = std::lround(seconds / 60);
  char text[64];
  if (minutes < 60)
    std::snprintf(text, sizeof text, "剩余约 %ld 分钟", minutes);
  else if (minutes % 60 == 0)
    std::snprintf(text, sizeof text, "剩余约 %ld 小时", minutes / 60);
  else
    std::snprintf(text, sizeof text, "剩余约 %ld 小时 %ld 分钟", minutes / 60, minutes % 60);
  return text;
}

std::string FormatProgressDetails(const DownloadProgress& progress, bool paused) {
  std::string first = FormatSize(progress.doneBytes) + " / " + FormatSize(progress.totalBytes);
  if (!paused) first += "    " + FormatSize(static_cast<uint64_t>(progress.bytesPerSecond)) + "/s";
  char files[64];
  std::snprintf(files, sizeof files, "文件 %u / %u", progress.currentIndex, progress.fileCount);
  const std::string timeLeft = paused ? std::string() : FormatTimeLeft(progress.secondsLeft);
  return first + "\n" + (timeLeft.empty() ? std::string() : timeLeft + "    ") + files;
}

std::string FitStatusLine(const DownloadProgress& progress, int columns) {
  const double speedKB = progress.bytesPerSecond / kKiB;
  const int room = columns - DisplayWidth(FormatStatusText(progress, speedKB, std::string()));
  return FormatStatusText(progress, speedKB, ShortenPathMiddle(progress.currentName, room > 0 ? room : 0));
}

}  // namespace VodoZorezire
