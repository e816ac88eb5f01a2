// The real terminal as the console's host: keys from the controlling terminal through the key
// decoder, the screen model mirrored onto standard output, and every way the program can end
// giving the terminal back as it was found.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "console/host.h"
#include "console/keys.h"
#include "console/render.h"
#include "console/tty.h"

namespace con {

class Terminal final : public Host {
 public:
  // How long an ending waits in all for the terminal to take what it sends, and how much
  // longer while the reply to the start-up query is still due (newer tmux allows the same for
  // requests it forwards).
  static constexpr int kEndingDeadlineMs = 250;
  static constexpr int kReplyGraceMs = 500;
  static constexpr int kHangupWaitMs = 100;
  // More bytes in one read than any one key sends: a paste, or keys typed ahead.
  static constexpr long kKeyBytes = 16;

  // Takes the terminal over. On failure returns false with one line for the user in `error`.
  bool open(std::string& error);
  // The Esc ending: the closing screen, every mode put back.
  void close(const Screen& model);

  bool ready() const override { return keys_.ready(); }
  bool undecided() const override { return keys_.undecided(); }
  unsigned char pop() override { return keys_.pop(); }
  void look() override;
  void idle(const Screen& model) override;
  void lines_moved(bool insert, int row, int count, const Rect& win, Attr blank) override;
  void bell() override { render_->note_bell(); }

 private:
  bool take_input();
  void after_input();
  void push_keyboard();
  void act_on_signals(const Screen& model);
  bool send_pending();
  void refresh_size();
  void suspend(const Screen& model);
  [[noreturn]] void end_by_signal(int sig);
  [[noreturn]] void end_lost();

  // Starts an ending's output in `e`: what puts the terminal right, ahead of anything else.
  // True when a frame the terminal had not taken was dropped.
  bool ending_prefix(std::string& e);
  // Sends `bytes` within the ending's deadline, dropping what the terminal does not take.
  void send_ending(const std::string& bytes);

  Tty tty_;
  KeyDecoder keys_;
  std::unique_ptr<Renderer> render_;
  std::string out_;           // bytes the terminal has not taken yet
  std::size_t out_sent_ = 0;  // how much of out_ it took
  bool frame_pending_ = false;
  bool read_full_ = false;  // the last read filled the buffer: more may be waiting
  bool burst_ = false;      // the last read held more than one key: more may be coming
  bool reply_due_ = false;  // the start-up query's DA1 reply has not come yet
  bool pushed_ = false;     // the terminal took our push of the keyboard flags
  // Where in out_ the query and the push end, until the terminal has taken them.
  std::size_t query_at_ = static_cast<std::size_t>(-1);
  std::size_t push_at_ = static_cast<std::size_t>(-1);
};

}  // namespace con
