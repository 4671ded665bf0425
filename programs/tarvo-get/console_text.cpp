// tarvo-get's texts made of a run's figures: sizes, speeds, durations, the
// progress figures, a finding's reason and a failure's cause.
#include "console_text.h"

#include <cmath>
#include <cstdio>

#include "support/messages.h"

namespace tarvo_get {

using VodoZorezire::Format;
using VodoZorezire::Tr;
using VodoZorezire::TrN;

// Sizes under 1024 print as exact bytes. Larger ones are divided by 1024 until they are below 1024
// or reach TB, so anything beyond that stays in TB. For example, 1536 becomes "1.50 KB" and 150000
// becomes 146.48, which prints as "146 KB".
std::string FormatBytes(uint64_t bytes) {
  static const char* const kUnits[] = {"B", "KB", "MB", "GB", "TB"};
  if (bytes < 1024) return std::to_string(bytes) + " B";
  double value = static_cast<double>(bytes);
  size_t unit = 0;
  while (value >= 1024 && unit + 1 < sizeof kUnits / sizeof kUnits[0]) {
    value /= 1024;
    ++unit;
  }
  // Three significant figures, as a player reads a size at a glance.
  return Format(value < 10 ? "%.2f %s" : value < 100 ? "%.1f %s" : "%.0f %s", value, kUnits[unit]);
}

std::string FormatSpeed(double bytesPerSecond) {
  // The fraction of a byte is cut off, and zero, negative or NaN speeds print as "0 B/s".
  return FormatBytes(bytesPerSecond > 0 ? static_cast<uint64_t>(bytesPerSecond) : 0) + "/s";
}

std::string FormatDuration(double seconds) {
  // The negated test also catches NaN, not only negatives. Anything over 100 hours gets the
  // placeholder.
  if (!(seconds >= 0) || seconds > 360000) return "--:--";
  const long total = std::lround(seconds);
  // For example, 3725 s gives "1:02:05" and 125 s gives "02:05".
  if (total >= 3600) return Format("%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  return Format("%02ld:%02ld", total / 60, total % 60);
}

std::string ProgressFigures(const VodoZorezire::DownloadProgress& progress) {
  const bool verifying = progress.state == VodoZorezire::DOWNLOAD_STATE_VERIFYING;
  // The index is clamped so the counter never reads past the file total.
  const uint32_t finished = progress.currentIndex < progress.fileCount ? progress.currentIndex : progress.fileCount;
  return Format(Tr("%s %5.1f%%  %s / %s  %s  %s left  %u/%u files"), verifying ? Tr("verifying") : Tr("downloading"),
                static_cast<double>(progress.progress) * 100, FormatBytes(progress.doneBytes).c_str(),
                FormatBytes(progress.totalBytes).c_str(), FormatSpeed(progress.bytesPerSecond).c_str(),
                FormatDuration(progress.secondsLeft).c_str(), finished, progress.fileCount);
}

std::string FindingReason(const std::string& why) {
  const std::string item = "item ";
  for (const char* tail : {" missing", " damaged"}) {
    const size_t length = std::char_traits<char>::length(tail);
    // A text matches only with the "item " prefix, one of the tails, and a non-empty name between
    // them, hence the strict size test.
    if (why.size() <= item.size() + length || why.compare(0, item.size(), item) != 0 ||
        why.compare(why.size() - length, length, tail) != 0)
      continue;
    // For example, "item a.bin damaged" yields the name "a.bin".
    const std::string name = why.substr(item.size(), why.size() - item.size() - length);
    // The second character tells " missing" from " damaged".
    return Format(tail[1] == 'm' ? Tr("item %s missing") : Tr("item %s damaged"), name.c_str());
  }
  // Any other finding is translated whole.
  return Tr(why.c_str());
}

std::string CauseText(const VodoZorezire::RunFailure& failure) {
  using VodoZorezire::FailureCause;
  // In English the detail is returned as it stands, skipping the cause texts.
  if (VodoZorezire::CurrentLanguage() == VodoZorezire::Language::English) return failure.detail;
  // The leading space lets the name slot into the sentences, and an empty server adds nothing.
  const std::string server = failure.server.empty() ? std::string() : " " + failure.server;
  switch (failure.cause) {
    case FailureCause::Unreachable:
      return Format(Tr("cannot connect to the download server%s; check the network connection and try again"),
                    server.c_str());
    case FailureCause::CertificateUntrusted:
      return Format(Tr("the certificate of the download server%s is not trusted; stopped for safety"), server.c_str());
    case FailureCause::NoSuchFile:
      return Tr("the download server does not have a file the release needs");
    case FailureCause::DiskFull:
      return Tr("the disk of the download folder is full; make room or choose another folder and try again");
    case FailureCause::Damaged:
      return Tr("a file did not match its check after the download: it arrived damaged");
    case FailureCause::SignatureInvalid:
      return Tr("the release's signature is not valid; stopped for safety");
    default:
      // Causes with no text of their own fall back to the translated detail.
      return Tr(failure.detail.c_str());
  }
}

}  // namespace tarvo_get
