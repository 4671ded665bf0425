// The console a program runs in: whether its output goes to a terminal, how
// wide that is, UTF-8 output, and the interrupt keys.
#pragma once

namespace platform {

enum class StandardStream { Output, Error };

// True when the stream is an interactive terminal (not a file or a pipe).
bool IsTerminal(StandardStream stream);
// The terminal's width in columns, 0 when unknown.
int TerminalColumns();
// Makes UTF-8 text written to the standard streams show correctly: the
// console's output code page on Windows; POSIX terminals already take UTF-8.
void UseUtf8Console();
// Calls handler on every Ctrl-C (POSIX: SIGINT and SIGTERM; Windows: Ctrl-C,
// Ctrl-Break and the console closing). On POSIX it runs as a signal handler,
// so it may only touch lock-free atomics and call _Exit.
void SetInterruptHandler(void (*handler)());

}  // namespace platform
