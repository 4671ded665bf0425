// Starting a child whose failure to start reaches the parent: fork leaves
// no error of its own when the exec in the child fails.
#pragma once

#include <sys/types.h>

namespace platform {

// Forks and runs inChild(context) in the child. inChild either execs, and
// so never returns, or returns the errno of the step that failed; the child
// sends that through a close-on-exec pipe and exits with 127. The parent
// reads the pipe until the exec closes it: it returns the child's id, or -1
// with errno set to the child's error (the child reaped) or to the fork's.
// A child that forks again may let its own child return the error instead.
pid_t ForkWithExecReport(int (*inChild)(const void* context), const void* context);

template <typename Step>
pid_t ForkWithExecReport(const Step& inChild) {
  return ForkWithExecReport([](const void* context) { return (*static_cast<const Step*>(context))(); }, &inChild);
}

}  // namespace platform
