// The figures under the window's progress bar, and the status line fitted to
// the bar.
#include "app/progress_details.h"

#include <cmath>
#include <cstdio>

#include "support/display_text.h"

namespace VodoZorezire {

namespace {

constexpr double kKiB = 1024.0;
// 8.7 MB/s: most players' speeds fit in its digits; only a faster line
// moves the cut, while it is faster.
constexpr double kWidestSpeedKB = 8888.88;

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

std::string MegabytesFigure(uint64_t bytes) {
  const double megabytes = static_cast<double>(bytes) / (kKiB * kKiB);
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", bytes > 0 && megabytes < 0.1 ? 0.1 : megabytes);
  return text;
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
  const std::string timeLeft = paused ? std::string() : FormatTimeLeft(progress.secondsLeft);
  if (!timeLeft.empty()) first += "    " + timeLeft;
  char files[96];
  std::snprintf(files, sizeof files, "已完成 %u / %u 个文件", progress.filesDone, progress.fileCount);
  return first + "\n" + files;
}

std::string FitStatusLine(const DownloadProgress& progress, int room, const TextWidth& width) {
  const double speedKB = progress.bytesPerSecond / kKiB;
  // The figures at their widest for this run (its file count, 100.0 %, a
  // speed of four digits), so the name's cut holds while they change.
  DownloadProgress widest = progress;
  widest.currentIndex = progress.fileCount > 0 ? progress.fileCount - 1 : 0;
  widest.progress = 1.0f;
  const double widestSpeed = speedKB < kWidestSpeedKB ? kWidestSpeedKB : speedKB;
  const int nameRoom = room - width(FormatStatusText(widest, widestSpeed, std::string()));
  const std::string name = ShortenPathMiddle(progress.currentName, nameRoom > 0 ? nameRoom : 0, width);
  return FormatStatusText(progress, speedKB, name);
}

}  // namespace VodoZorezire
