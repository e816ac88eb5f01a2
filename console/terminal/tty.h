// The terminal device: where keys come from (the controlling terminal, as pagers read it),
// where the screen goes (standard output), their modes and the size. Reads and writes never
// block; the wait wakes for input, room for output and signals.
#pragma once

#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace con {

// What a terminal's device says of the pace of its bytes.
struct Line {
  // A serial port, whose speed is the pace its bytes really go at. A pseudo-terminal's speed,
  // and the console's, pace nothing: each is a number its maker chose (the kernel's 38400,
  // tmux's 9600).
  bool serial = false;
  // Characters a second at the port's speed and framing; 0 where unknown.
  long chars_per_second = 0;
};

// Characters a second that a line at the speed and framing of `t` carries (the input speed, or
// the output speed where it gives none), counting the start bit, the data bits, the parity bit
// and the stop bits; 0 for a speed of 0 (hang up) or one this does not know.
long chars_per_second(const termios& t, bool input);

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

  // The window's size as the terminal reports it, 0 for a side it does not know (a serial
  // line knows neither); false (and nothing changed) when it cannot be read.
  bool size(int& lines, int& cols) const;
  // The keys' line and the screen's, as found when the modes were last set.
  const Line& keys_line() const { return keys_line_; }
  const Line& screen_line() const { return screen_line_; }
  // Bytes written to the screen's terminal that its line has not sent yet; 0 where the device
  // cannot say (a pseudo-terminal never can: what it holds is its reader's).
  long output_queued() const;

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
  // The screen goes to another terminal than the keys' (or to a pseudo-terminal's master): the
  // kernel tells of a resize of the keys' terminal only.
  bool screen_apart() const { return out_fd_ != in_fd_; }
  // What the screen's terminal answers to a query comes back with the keys. Not so when the
  // screen is another terminal than the keys': its answers go to whatever reads that one, such
  // as the shell waiting there.
  bool answers_come_with_keys() const { return !out_apart_; }
  // The keys' terminal has our process group in front (or cannot say otherwise): the shell
  // has given it to us, and its modes are ours to change.
  bool in_foreground() const;

 private:
  bool open_output(std::string& error);
  bool use_standard_output(std::string& error);

  int in_fd_ = -1;
  int out_fd_ = 1;
  bool own_out_ = false;  // out_fd_ is our own non-blocking description of the terminal
  bool out_blocking_ = false;
  bool out_apart_ = false;  // the screen is another terminal than the keyboard's
  termios saved_{}, out_saved_{};
  bool raw_ = false;
  Line keys_line_, screen_line_;
};

// Milliseconds of a monotonic clock.
std::int64_t now_ms();

}  // namespace con
