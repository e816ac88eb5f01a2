// The signals that concern a full-screen program, in one place. Those the program acts on are
// recorded in the order they came and wake its wait through a pipe; a crash, or a signal whose
// default is to end the process, first puts the terminal's modes back and then dies of the
// same signal. Handlers do nothing else.
#pragma once

#include <signal.h>
#include <termios.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace con::signals {

// The program ends on these, giving the terminal back first.
inline constexpr int kEnding[] = {SIGINT, SIGQUIT, SIGTERM, SIGHUP};

constexpr bool is_ending(int sig) {
  for (int s : kEnding) {
    if (s == sig) return true;
  }
  return false;
}

// Installs every handler. False, with the reason in `error`, when the pipe cannot be made.
bool install(std::string& error);
// A timer of our own that cuts a blocking write short, on a signal of its own that only
// interrupts, so that every signal keeps its meaning. False, with the reason in `error`, when
// the timer cannot be made.
bool bound_blocking_writes(std::string& error);
// Arms the timer for `ms` (0: disarms it). Safe in a handler.
void arm_write_bound(int ms);
// How long one blocking write may hold the program.
inline constexpr int kBlockingWriteMs = 50;
// Every disposition back to the default, the pipe closed.
void uninstall();

// Readable while a recorded signal has not been taken.
int wake_fd();

// What came since the last drain, however many: a resize storm folds into one resize.
struct Drained {
  int ending = 0;            // the first ending signal, or 0
  int stop_or_continue = 0;  // the last of SIGTSTP and SIGCONT, or 0
  bool continued = false;    // a SIGCONT among them: the terminal may have been changed
  bool resized = false;      // a SIGWINCH among them
  // Adds what came after: the first ending stays first, the last stop or continue is last.
  void after(const Drained& later);
};
// Takes every signal recorded and not yet taken, in the order they came.
Drained drain();
// An ending signal recorded and not yet taken, or 0: for loops that must not keep it waiting.
int ending_pending();

// What a crash must put right before the process dies: the modes of the keyboard's terminal
// and of the screen's when it is another one, and bytes that reset the screen's modes,
// written where that cannot block, or under the write timer where it can.
void set_crash_modes(int in_fd, const termios& in_modes, int out_fd, const termios* out_modes);
void set_crash_bytes(std::string_view bytes, bool out_never_blocks);
void clear_crash_modes();

// Stops the process as `sig` (SIGTSTP, or SIGTTOU for a process in the background that needs
// the terminal) does by default; returns once it is continued, or at once where the kernel
// stops nobody (a process group no shell looks after).
void stop(int sig);
// Ends the process as `sig` does by default.
[[noreturn]] void die_of(int sig);

}  // namespace con::signals
