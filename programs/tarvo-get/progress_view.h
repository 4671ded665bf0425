// What tarvo-get shows while a run goes on. On a terminal: one line that is
// redrawn in place, plus a line of its own for each other state. Elsewhere
// (a file, a pipe, a CI log): plain lines only, one per state change and a
// progress line every few seconds, never a carriage return.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "console_text.h"
#include "run/download_context.h"
#include "support/display_text.h"

namespace tarvo_get {

using VodoZorezire::CodePointWidth;
using VodoZorezire::DisplayWidth;
using VodoZorezire::NextCodePoint;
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
  // A verify or a repair tells its outcome itself: the engine's end state
  // ("download succeeded") is not shown for it.
  void SetCheckingRun(bool checking) { m_checkingRun = checking; }

  // One poll of the run. Speed and time left are the engine's (the window
  // shows the same figures).
  void Update(const VodoZorezire::DownloadProgress& progress, uint64_t nowMs);
  // A message line of its own; the progress line is ended first.
  void Line(const std::string& text, FILE* stream = stdout);
  // Ends the redrawn line, so what follows starts on a fresh line.
  void EndLine();

 private:
  // The line of a state that is not a transfer, in the run's language;
  // empty for a state the program tells itself.
  std::string StateLine(const VodoZorezire::DownloadProgress& progress, const std::string& name) const;

  bool m_checkingRun = false;
  Mode m_mode;
  int m_columns;
  uint64_t m_plainIntervalMs;
  uint32_t m_lastState = 0xFFFFFFFFu;
  uint32_t m_lastRetries = 0;
  uint64_t m_lastPlainMs = 0;
  uint64_t m_lastDrawMs = 0;
  int m_drawnWidth = 0;  // columns of the line on screen, 0 when none
};

}  // namespace tarvo_get
