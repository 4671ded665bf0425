// tarvo-get's progress view: the line redrawn on a terminal, plain lines
// elsewhere, and texts fitted to the console's width.
#include "progress_view.h"

#include <cmath>

#include "platform/codepage.h"

namespace tarvo_get {

using VodoZorezire::DOWNLOAD_STATE_DOWNLOADING;
using VodoZorezire::DOWNLOAD_STATE_MERGING;
using VodoZorezire::DownloadProgress;
using VodoZorezire::FormatStatusText;

std::string FormatDuration(double seconds) {
  if (!(seconds >= 0) || seconds > 360000) return "--:--";
  const long total = std::lround(seconds);
  char text[32];
  if (total >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  else
    std::snprintf(text, sizeof text, "%02ld:%02ld", total / 60, total % 60);
  return text;
}

std::string FitTail(const std::string& utf8, int columns) {
  if (DisplayWidth(utf8) <= columns) return utf8;
  if (columns <= 3) return std::string(static_cast<size_t>(columns > 0 ? columns : 0), '.');
  // Whole characters from the end: a UTF-8 sequence starts at a byte that is
  // not 10xxxxxx.
  size_t keep = utf8.size();
  int width = 0;
  for (size_t i = utf8.size(); i-- > 0;) {
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) continue;
    const int w = DisplayWidth(utf8.substr(i, keep - i));
    if (width + w > columns - 3) break;
    width += w;
    keep = i;
  }
  return "..." + utf8.substr(keep);
}

namespace {

// The byte offsets where the code points of text start.
std::vector<size_t> CodePointStarts(const std::string& text) {
  std::vector<size_t> starts;
  uint32_t cp;
  for (size_t i = 0; i < text.size(); i += NextCodePoint(text, i, &cp)) starts.push_back(i);
  return starts;
}

int WidthAt(const std::string& text, size_t at) {
  uint32_t cp;
  NextCodePoint(text, at, &cp);
  return CodePointWidth(cp);
}

// The bytes of text's head that fit into columns, cut after its last
// separator when it has one, so the head ends with a whole folder.
size_t HeadFitting(const std::string& text, const std::vector<size_t>& starts, int columns) {
  int width = 0;
  size_t end = 0;
  for (size_t k = 0; k < starts.size(); ++k) {
    width += WidthAt(text, starts[k]);
    if (width > columns) break;
    end = k + 1 < starts.size() ? starts[k + 1] : text.size();
  }
  const size_t separator = text.find_last_of("/\\", end == 0 ? 0 : end - 1);
  return separator != std::string::npos && separator < end ? separator + 1 : end;
}

// The byte where text's tail of at most columns starts.
size_t TailFitting(const std::string& text, const std::vector<size_t>& starts, int columns) {
  int width = 0;
  size_t start = text.size();
  for (size_t k = starts.size(); k-- > 0;) {
    width += WidthAt(text, starts[k]);
    if (width > columns) break;
    start = starts[k];
  }
  return start;
}

}  // namespace

std::string FitMiddle(const std::string& utf8, int columns) {
  if (DisplayWidth(utf8) <= columns) return utf8;
  if (columns <= 1) return columns == 1 ? "…" : std::string();
  const int room = columns - 1;  // the ellipsis takes one
  const std::vector<size_t> starts = CodePointStarts(utf8);
  // The file's own name keeps its place when it leaves a quarter for the
  // head; else the end gets three quarters of the room.
  const size_t slash = utf8.find_last_of("/\\");
  const int nameWidth = slash == std::string::npos ? room : DisplayWidth(utf8.substr(slash));
  const int tailRoom = nameWidth <= room - room / 4 ? nameWidth : room - room / 4;
  const size_t tail = TailFitting(utf8, starts, tailRoom);
  const size_t head = HeadFitting(utf8, starts, room - DisplayWidth(utf8.substr(tail)));
  return utf8.substr(0, head) + "…" + utf8.substr(tail);
}

ProgressView::ProgressView(Mode mode, int columns, uint64_t plainIntervalMs)
    : m_mode(mode), m_columns(columns > 20 ? columns : 80), m_plainIntervalMs(plainIntervalMs) {}

void ProgressView::Update(const DownloadProgress& progress, uint64_t nowMs) {
  if (m_mode == Mode::Quiet) return;
  // A verify's reading shows its bytes, speed and time left as a download does.
  const bool downloading =
      progress.state == DOWNLOAD_STATE_DOWNLOADING || progress.state == VodoZorezire::DOWNLOAD_STATE_VERIFYING;
  const double speedKB = progress.bytesPerSecond / 1024;
  const std::string eta = "ETA " + FormatDuration(progress.secondsLeft);
  const std::string name = platform::ActiveToUtf8(progress.currentName);

  if (progress.state != m_lastState) {
    m_lastState = progress.state;
    if (!downloading) {
      // The program tells a pause itself, in what it means on a console.
      if (progress.state != VodoZorezire::DOWNLOAD_STATE_PAUSING &&
          progress.state != VodoZorezire::DOWNLOAD_STATE_PAUSED)
        Line(FormatStatusText(progress, 0, name));
      return;
    }
    if (m_mode == Mode::Plain) {
      Line(FormatStatusText(progress, speedKB, name));
      m_lastPlainMs = nowMs;
      return;
    }
  }
  if (!downloading) return;
  if (m_mode == Mode::Plain) {
    if (nowMs - m_lastPlainMs < m_plainIntervalMs) return;
    m_lastPlainMs = nowMs;
    Line(FormatStatusText(progress, speedKB, name) + "  " + eta);
    return;
  }
  if (m_drawnWidth > 0 && nowMs - m_lastDrawMs < 200) return;
  m_lastDrawMs = nowMs;
  // The file name gives way first, in its middle, so that both its folder and
  // its own name stay readable.
  const std::string fixed = FormatStatusText(progress, speedKB, std::string()) + "  " + eta;
  const int room = m_columns - 1 - DisplayWidth(fixed);
  std::string line = FormatStatusText(progress, speedKB, FitMiddle(name, room > 0 ? room : 0)) + "  " + eta;
  line = FitTail(line, m_columns - 1);
  const int width = DisplayWidth(line);
  std::string out = "\r" + line;
  if (width < m_drawnWidth) out.append(static_cast<size_t>(m_drawnWidth - width), ' ');
  std::fwrite(out.data(), 1, out.size(), stdout);
  std::fflush(stdout);
  m_drawnWidth = width;
}

void ProgressView::EndLine() {
  if (m_drawnWidth == 0) return;
  std::fputc('\n', stdout);
  std::fflush(stdout);
  m_drawnWidth = 0;
}

void ProgressView::Line(const std::string& text, FILE* stream) {
  if (m_mode == Mode::Quiet && stream == stdout) return;
  EndLine();
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fputc('\n', stream);
  std::fflush(stream);
}

}  // namespace tarvo_get
