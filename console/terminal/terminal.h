// The real terminal as the console's host: keys from the controlling terminal through the key
// decoder, the screen model mirrored onto standard output, and every way the program can end
// giving the terminal back as it was found.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "console/host.h"
#include "console/terminal/handshake.h"
#include "console/terminal/keys.h"
#include "console/terminal/render.h"
#include "console/terminal/signals.h"
#include "console/terminal/tty.h"

namespace con {

// How long a lone ESC must stay alone to be the Esc key. Keys from a local terminal, tmux or
// screen arrive whole, each in one write; over ssh a key's bytes can come apart, so the wait
// there is longer.
int esc_wait_ms();
// The same on a serial port whose line carries `chars_per_second` (0: unknown), given the wait
// `link_wait_ms` of the link beyond it. A UART passes on what it has received when its FIFO has
// filled to a mark or the line has gone quiet a few characters' time, so a key's later bytes can
// trail its ESC by the time a FIFO's worth of characters takes on the line: the wait is the
// link's plus that time. It is never less than ssh's either, since USB serial adapters hold what
// they received for a time of their own (16 ms on FTDI's) before they pass it on.
int serial_esc_wait_ms(int link_wait_ms, long chars_per_second);

// The side of the window a terminal does not report (a serial line reports neither), as ncurses
// finds it: from the variable (LINES or COLUMNS) when it holds a size, else from the terminal's
// entry (its lines or cols, 0 where it has none), else the PC's screen's side.
int unreported_side(const char* variable, int entry, int pc_side);

// A serial line sends its bytes at its own pace, and a frame written while it still holds older
// ones waits behind them: while more than this is queued, frames are held back and keys merge
// into the next one, so that the line carries the latest screen instead of a replay. None: a
// frame let out while part of the one before is still queued would bring a screen that is
// already old when its turn comes (at 9600 baud 256 bytes held back cost a quarter of a second
// more to the last screen), and the UART's own FIFO keeps the line busy meanwhile.
inline constexpr long kBacklogBytes = 0;
// How long a frame waits for the line's queue of `queued` bytes to go down to kBacklogBytes at
// `chars_per_second` (0: unknown, looked at again after kBacklogLookMs), but at least
// kBacklogLeastLookMs, so that a line that has stopped sending is not looked at in a spin; 0
// when it need not wait.
int backlog_wait_ms(long queued, long chars_per_second);
inline constexpr int kBacklogLookMs = 50;
inline constexpr int kBacklogLeastLookMs = 10;

// Bytes for the terminal it has not taken yet, and a count of all it has taken.
class Outbox {
 public:
  std::string& text() { return buf_; }  // appended to
  bool empty() const { return sent_ == buf_.size(); }
  std::uint64_t end() const { return base_ + buf_.size(); }
  std::uint64_t taken() const { return base_ + sent_; }
  // Hands the terminal what it takes now, without waiting. False when the terminal is gone.
  bool send(Tty& tty);
  // Forgets what the terminal has not taken.
  void drop();

 private:
  std::string buf_;
  std::size_t sent_ = 0;
  std::uint64_t base_ = 0;  // stream position of buf_[0]
};

class Terminal final : public Host {
 public:
  // How long an ending waits in all for the terminal to take what it sends (apart from a
  // reply still due), and for the kernel's hangup signal once the terminal is gone.
  static constexpr int kEndingDeadlineMs = 250;
  static constexpr int kHangupWaitMs = 100;
  // More bytes in one read than any one key sends: a paste, or keys typed ahead.
  static constexpr long kKeyBytes = 16;
  // One read takes up to this much: a read that fills it means more is waiting.
  static constexpr long kReadBytes = 4096;
  // How often the size of a screen apart from the keys' terminal is looked at: no signal tells
  // of its resizes.
  static constexpr int kScreenSizeLookMs = 1000;

  // Takes the terminal over. On failure returns false with one line for the user in `error`.
  bool open(std::string& error);
  // The Esc ending: the closing screen, every mode put back.
  void close(const Screen& model);

  bool ready() const override { return keys_.ready(); }
  bool undecided() const override { return keys_.undecided(); }
  unsigned char pop() override { return keys_.pop(); }
  void read_waiting_input() override;
  void show_and_wait(const Screen& model) override;
  void lines_moved(bool insert, int row, int count, const Rect& win, Attr blank) override;
  void bell() override { render_->note_bell(); }

 private:
  // Reads what has come and decodes it; the program ends when the terminal is gone.
  void read_keys();
  void end_if_signalled();
  long read_and_feed();
  void keep_in_step(std::int64_t now);
  void after_input();
  void push_keyboard();
  void choose_esc_wait();
  void draw(const Screen& model);
  void paint(const Screen& model, std::string& out);
  void send();
  int wait_timeout() const;
  void act_on_signals(const Screen& model);
  void refresh_size();
  bool read_size(int& lines, int& cols) const;
  bool screen_size_changed();
  int backlog_wait() const;
  void resume();
  void wait_for_foreground();
  void suspend(const Screen& model);
  bool take_stop_signals(bool continued);
  void note_crash_bytes();
  [[noreturn]] void end_by_signal(int sig);
  [[noreturn]] void end_lost();

  // Starts an ending's output in `e`. True when a frame the terminal had not taken was
  // dropped: the ending then starts with what puts every mode right.
  bool ending_prefix(std::string& e);
  // Sends `bytes` within the ending's deadline, dropping what the terminal does not take;
  // returns the signals recorded meanwhile.
  signals::Drained send_ending(const std::string& bytes);

  Tty tty_;
  KeyDecoder keys_;
  std::unique_ptr<Renderer> render_;
  Outbox out_;
  Handshake handshake_;
  int lines_ = kRows, cols_ = kCols;
  int unreported_lines_ = kRows, unreported_cols_ = kCols;  // what a side reported as 0 is
  bool read_full_ = false;           // the last read filled the buffer: more may be waiting
  bool burst_ = false;               // the last read held more than one key: more may be coming
  std::int64_t next_size_look_ = 0;  // when the screen's size is looked at next
};

}  // namespace con
