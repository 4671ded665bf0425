// tarvo-get's progress view: the line redrawn on a terminal, plain lines
// elsewhere, and texts fitted to the console's width.
#include "progress_view.h"

#include <cmath>
#include <string>

#include "platform/codepage.h"
#include "support/messages.h"

namespace tarvo_get {

using VodoZorezire::DOWNLOAD_STATE_DOWNLOADING;
using VodoZorezire::DOWNLOAD_STATE_MERGING;
using VodoZorezire::DownloadProgress;
using VodoZorezire::Format;
using VodoZorezire::Tr;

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

std::string ProgressView::StateLine(const DownloadProgress& progress, const std::string& name) const {
  switch (progress.state) {
    // The program tells a pause itself, in what it means on a console.
    case VodoZorezire::DOWNLOAD_STATE_PAUSING:
    case VodoZorezire::DOWNLOAD_STATE_PAUSED:
      return std::string();
    case VodoZorezire::DOWNLOAD_STATE_SUCCEEDED:
      return m_checkingRun ? std::string() : Tr(VodoZorezire::DownloadStateText(progress.state));
    case DOWNLOAD_STATE_MERGING:
      return Format(Tr("[%u/%u] joining the parts of %s..."), progress.currentIndex + 1, progress.fileCount,
                    name.c_str());
    default:
      return Tr(VodoZorezire::DownloadStateText(progress.state));
  }
}

void ProgressView::Update(const DownloadProgress& progress, uint64_t nowMs) {
  if (m_mode == Mode::Quiet) return;
  // A verify's reading shows its bytes, speed and time left as a download does.
  const bool transferring =
      progress.state == DOWNLOAD_STATE_DOWNLOADING || progress.state == VodoZorezire::DOWNLOAD_STATE_VERIFYING;
  const std::string name = platform::ActiveToUtf8(progress.currentName);

  // A run that waits for its network says so each time it tries again.
  if (progress.state == VodoZorezire::DOWNLOAD_STATE_WAITING_FOR_NETWORK &&
      (progress.state != m_lastState || progress.networkRetries != m_lastRetries)) {
    m_lastState = progress.state;
    m_lastRetries = progress.networkRetries;
    const unsigned waited = progress.networkWaitSeconds;
    std::string line = Format(Tr("%s (waited %u:%02u)"), Tr(VodoZorezire::DownloadStateText(progress.state)),
                              waited / 60, waited % 60);
    if (progress.networkRetries > 0)
      line = Format(Tr("%s  trying to reconnect, attempt %u"), line.c_str(),
                    static_cast<unsigned>(progress.networkRetries));
    Line(line);
    return;
  }
  if (progress.state != m_lastState) {
    m_lastState = progress.state;
    if (!transferring) {
      const std::string line = StateLine(progress, name);
      if (!line.empty()) Line(line);
      return;
    }
    if (m_mode == Mode::Plain) {
      Line(ProgressFigures(progress));
      m_lastPlainMs = nowMs;
      return;
    }
  }
  if (!transferring) return;
  const std::string figures = ProgressFigures(progress);
  if (m_mode == Mode::Plain) {
    if (nowMs - m_lastPlainMs < m_plainIntervalMs) return;
    m_lastPlainMs = nowMs;
    Line(figures + "  " + name);
    return;
  }
  if (m_drawnWidth > 0 && nowMs - m_lastDrawMs < 200) return;
  m_lastDrawMs = nowMs;
  // The file name gives way first, in its middle, so that both its folder and
  // its own name stay readable.
  const int room = m_columns - 1 - DisplayWidth(figures) - 2;
  std::string line = figures + "  " + FitMiddle(name, room > 0 ? room : 0);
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
