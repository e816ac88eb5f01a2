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
// SIGALRM then only interrupts: its timer cuts a blocking write short.
void alarm_interrupts();
// Every disposition back to the default, the pipe closed.
void uninstall();

// Readable while a recorded signal has not been taken.
int wake_fd();
// The signals recorded since the last call, in the order they came, at most `cap` of them.
std::size_t take(int* out, std::size_t cap);
// An ending signal recorded and not yet taken, or 0: for loops that must not keep it waiting.
int ending_pending();

// What a crash must put right before the process dies: the modes of the keyboard's terminal
// and of the screen's when it is another one, and bytes that reset the screen's modes,
// written only where that cannot block.
void set_crash_modes(int in_fd, const termios& in_modes, int out_fd, const termios* out_modes);
void set_crash_bytes(std::string_view bytes, bool out_never_blocks);
void clear_crash_modes();

// Stops the process as SIGTSTP does by default; returns once it is continued.
void stop();
// Ends the process as `sig` does by default.
[[noreturn]] void die_of(int sig);

}  // namespace con::signals
