// The terminal device: where keys come from (the controlling terminal, as pagers read it),
// where the screen goes (standard output), its modes, its size, and the signals that concern
// a full-screen program. Signal handlers only record the signal and wake the wait.
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace con {

class Tty {
 public:
  // Opens the keyboard side and checks that TERM names a terminal that can address the cursor.
  // On failure returns false with one line for the user in `error`; nothing has been sent to
  // the terminal then.
  bool open(std::string& error);

  void enter();  // raw input (signals kept), signal handlers in place
  void leave();  // modes as they were when enter() ran

  bool size(int& lines, int& cols) const;

  // Reads what the terminal has already delivered, without waiting: the byte count, 0 when
  // nothing is there, -1 when the terminal has gone away.
  long read_some(unsigned char* buf, std::size_t cap);
  // Sleeps in the kernel until input arrives, a signal comes, or `timeout_ms` pass (-1: none).
  void sleep(int timeout_ms);
  // Writes everything; false when the terminal has gone away or a signal that ends the
  // program interrupted the write.
  bool write_all(const std::string& s);

  // The next recorded signal to act on, or 0. Ending signals come first.
  int take_signal();

  std::uint64_t bytes_written() const { return written_; }

 private:
  int in_fd_ = -1;
  int out_fd_ = 1;
  termios saved_{};
  bool raw_ = false;
  std::uint64_t written_ = 0;
};

// Milliseconds of a monotonic clock.
std::int64_t now_ms();

}  // namespace con
