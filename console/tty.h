// The terminal device: where keys come from (the controlling terminal, as pagers read it),
// where the screen goes (standard output), its modes, its size, and the signals that concern a
// full-screen program. Signal handlers only record the signal and wake the wait.
#pragma once

#include <signal.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace con {

// The signals the reader handles, those that end it first: the order take_signal() keeps.
inline constexpr int kHandledSignals[] = {SIGINT,  SIGQUIT, SIGTERM, SIGHUP,
                                          SIGTSTP, SIGCONT, SIGWINCH};
inline constexpr int kEndingSignalCount = 4;

constexpr bool is_ending(int sig) {
  for (int i = 0; i < kEndingSignalCount; ++i) {
    if (kHandledSignals[i] == sig) return true;
  }
  return false;
}

class Tty {
 public:
  Tty() = default;
  Tty(const Tty&) = delete;
  Tty& operator=(const Tty&) = delete;
  ~Tty();

  // Opens the keyboard side and the screen's. On failure returns false with one line for the
  // user in `error`; nothing has been sent to the terminal then.
  bool open(std::string& error);

  void enter();  // raw input (signals kept), signal handlers in place
  void leave();  // modes as they were when enter() ran; keys typed ahead are dropped

  bool size(int& lines, int& cols) const;

  // Reads what the terminal has already delivered, without waiting: the byte count, 0 when
  // nothing is there, -1 when the terminal has gone away.
  long read_some(unsigned char* buf, std::size_t cap);
  // Writes what the terminal takes now, without waiting: the byte count (0 when it takes
  // nothing at the moment), -1 when the terminal has gone away.
  long write_some(const char* data, std::size_t n);

  struct Woken {
    bool input = false;   // keys (or the end of the terminal) to read
    bool output = false;  // room for output
    bool signal = false;  // a signal came
  };
  // Sleeps in the kernel until input arrives, output fits (when `want_output`), a signal comes,
  // or `timeout_ms` pass (-1: no limit).
  Woken wait(bool want_output, int timeout_ms);
  // Sleeps until a signal comes or `timeout_ms` pass.
  void wait_signal(int timeout_ms);

  // The next recorded signal to act on, or 0. Ending signals come first.
  int take_signal();
  bool ending_pending() const;
  void forget(int sig);

  int input_fd() const { return in_fd_; }
  std::uint64_t bytes_written() const { return written_; }

 private:
  void open_output();

  int in_fd_ = -1;
  int out_fd_ = 1;
  bool own_out_ = false;  // out_fd_ is our own non-blocking description of the terminal
  bool out_blocking_ = false;
  termios saved_{};
  bool raw_ = false;
  std::uint64_t written_ = 0;
};

// Milliseconds of a monotonic clock.
std::int64_t now_ms();

}  // namespace con
