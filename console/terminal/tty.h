// The terminal device: where keys come from (the controlling terminal, as pagers read it),
// where the screen goes (standard output), their modes and the size. Reads and writes never
// block; the wait wakes for input, room for output and signals.
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace con {

class Tty {
 public:
  Tty() = default;
  Tty(const Tty&) = delete;
  Tty& operator=(const Tty&) = delete;
  ~Tty();

  // Opens the keyboard side and the screen's. On failure returns false with one line for the
  // user in `error`; nothing has been sent to the terminal then.
  bool open(std::string& error);

  // Raw input (signals kept) and output sent as it stands. False when the terminal refused
  // the modes; `error` then says why.
  bool enter(std::string& error);
  // Modes as they were when enter() ran; keys typed ahead are dropped.
  void leave();

  // The window's size; false (and nothing changed) when it cannot be read.
  bool size(int& lines, int& cols) const;

  // Reads what the terminal has already delivered, without waiting: the byte count, 0 when
  // nothing is there, -1 when the terminal has gone away.
  long read_some(unsigned char* buf, std::size_t cap);
  // Writes what the terminal takes now, without waiting: the byte count (0 when it takes
  // nothing at the moment), -1 when the terminal has gone away.
  long write_some(const char* data, std::size_t n);
  // Discards what was written but has not reached the terminal yet.
  void drop_output();
  // The screen's writes can never block, even in a handler.
  bool output_never_blocks() const { return own_out_; }

  struct Woken {
    bool input = false;   // keys (or the end of the terminal) to read
    bool output = false;  // room for output
    bool signal = false;  // a signal was recorded
  };
  // Sleeps in the kernel until input arrives, output fits (when `want_output`), a signal is
  // recorded, or `timeout_ms` pass (-1: no limit).
  Woken wait(bool want_output, int timeout_ms);

  int input_fd() const { return in_fd_; }

 private:
  void open_output();

  int in_fd_ = -1;
  int out_fd_ = 1;
  bool own_out_ = false;  // out_fd_ is our own non-blocking description of the terminal
  bool out_blocking_ = false;
  bool out_apart_ = false;  // the screen is another terminal than the keyboard's
  termios saved_{}, out_saved_{};
  bool raw_ = false;
};

// Milliseconds of a monotonic clock.
std::int64_t now_ms();

}  // namespace con
