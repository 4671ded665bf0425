// What tarvo-get shows while a run goes on. On a terminal: one line that is
// redrawn in place, plus a line of its own for each other state. Elsewhere
// (a file, a pipe, a CI log): plain lines only, one per state change and a
// progress line every few seconds, never a carriage return.
#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>

#include "core/download_context.h"

namespace tarvo_get {

// Throughput measured from the amount done, over a sliding window. The
// engine's own speed covers only transfers that report progress, so a run of
// small files would show next to nothing.
class RateWindow {
 public:
  explicit RateWindow(uint64_t windowMs) : m_windowMs(windowMs) {}
  void Add(uint64_t nowMs, double doneKB);
  // KB per second over the window; 0 until it spans at least minSpanMs.
  double KBPerSecond(uint64_t minSpanMs) const;
  void Clear() { m_samples.clear(); }

 private:
  struct Sample {
    uint64_t ms;
    double kb;
  };
  uint64_t m_windowMs;
  std::deque<Sample> m_samples;
};

// "1:02:03", "02:03"; "--:--" when unknown (negative).
std::string FormatDuration(double seconds);
// Columns the UTF-8 text takes on a terminal (East Asian wide characters
// count two).
int DisplayWidth(const std::string& utf8);
// The tail of the UTF-8 text that fits into columns, led by "..." when cut.
std::string FitTail(const std::string& utf8, int columns);
// A path cut in its middle to fit into columns: its start and its end, the
// file's own name whole where there is room, joined by "…"
// ("maps/…/world.pak").
std::string FitMiddle(const std::string& utf8, int columns);

class ProgressView {
 public:
  enum class Mode { Terminal, Plain, Quiet };
  ProgressView(Mode mode, int columns, uint64_t plainIntervalMs);

  // One poll of the run: the snapshot and the context's amounts in KB.
  void Update(const VodoZorezire::DownloadProgress& progress, double doneKB, double totalKB, uint64_t nowMs);
  // A message line of its own; the progress line is ended first.
  void Line(const std::string& text, FILE* stream = stdout);
  // Ends the redrawn line, so what follows starts on a fresh line.
  void EndLine();

 private:
  void Draw(const VodoZorezire::DownloadProgress& progress, const std::string& eta, double speedKB);

  Mode m_mode;
  int m_columns;
  uint64_t m_plainIntervalMs;
  uint32_t m_lastState = 0xFFFFFFFFu;
  uint64_t m_lastPlainMs = 0;
  uint64_t m_lastDrawMs = 0;
  int m_drawnWidth = 0;  // columns of the line on screen, 0 when none
  RateWindow m_speed{3000};
  RateWindow m_eta{10000};
};

}  // namespace tarvo_get
