// What the engine needs of a thread handle: start, "still running?", a wait
// with a time limit and the exit code. The thread runs detached from the
// handle's life, as the engine never joins threads at exit; the shared state
// keeps what the thread reports alive until both sides are done with it.
#pragma once

#include <functional>
#include <memory>

namespace platform {

class Thread {
 public:
  static constexpr unsigned kInfinite = 0xFFFFFFFFu;

  Thread() = default;
  // Starts the routine on a new thread. False when the thread cannot be
  // created (the handle stays empty).
  bool Start(std::function<int()> routine);
  bool Valid() const { return static_cast<bool>(m_state); }
  bool IsRunning() const;
  // True when the thread has ended within the limit (or never started).
  bool Wait(unsigned milliseconds = kInfinite) const;
  // The routine's return value, or -1 while it runs or when it never started.
  int ExitCode() const;
  void Reset() { m_state.reset(); }

 private:
  struct State;  // per platform
  std::shared_ptr<State> m_state;
};

}  // namespace platform
