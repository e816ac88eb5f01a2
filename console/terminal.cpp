#include "console/terminal.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "console/model.h"
#include "console/session.h"

namespace con {
namespace {

// The kitty keyboard protocol: asking for its flags, then primary device attributes, which
// every terminal answers; a flags reply that comes first means the protocol is there.
constexpr std::string_view kQuery = "\x1b[?u\x1b[c";
constexpr std::string_view kPushDisambiguate = "\x1b[>1u";
constexpr std::string_view kPopKeyboard = "\x1b[<u";
constexpr char kCan = 0x18;
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// True when `sent` stops inside an escape sequence, which the bytes after it would have ended.
// Only our own output is judged: ESC followed by a CSI, a charset designation or one final.
bool inside_sequence(std::string_view sent) {
  const std::size_t esc = sent.rfind('\x1b');
  if (esc == std::string_view::npos) return false;
  const std::string_view seq = sent.substr(esc + 1);
  if (seq.empty()) return true;
  if (seq[0] == '[') {
    for (std::size_t i = 1; i < seq.size(); ++i) {
      if (seq[i] >= 0x40 && seq[i] <= 0x7E) return false;
    }
    return true;
  }
  if (seq[0] >= 0x20 && seq[0] <= 0x2F) return seq.size() < 2;  // ESC ( B and its kin
  return false;
}

Terminal* g_terminal = nullptr;

}  // namespace

bool Terminal::open(std::string& error) {
  Caps caps;
  if (!describe_terminal(caps, error) || !tty_.open(error)) return false;
  int lines = kRows, cols = kCols;
  tty_.size(lines, cols);
  render_ = std::make_unique<Renderer>(std::move(caps), lines, cols);
  tty_.enter();
  // The query goes out ahead of the first frame, in the same write: the frame is not held up
  // for the answer, and a terminal that takes the query for a cursor restore has its cursor
  // put right by the frame.
  out_ = kQuery;
  query_at_ = out_.size();
  reply_due_ = true;
  return true;
}

void Terminal::lines_moved(bool insert, int row, int count, const Rect& win, Attr blank) {
  render_->note_lines(insert, row, count, win, blank);
}

// Reads what has come. False when the terminal is gone.
bool Terminal::take_input() {
  unsigned char buf[4096];
  const long n = tty_.read_some(buf, sizeof buf);
  if (n < 0) return false;
  read_full_ = n == static_cast<long>(sizeof buf);
  burst_ = n > kKeyBytes;
  if (n > 0) {
    keys_.feed(buf, static_cast<std::size_t>(n), now_ms());
    after_input();
  }
  return true;
}

void Terminal::push_keyboard() {
  // Esc then comes as a sequence of its own and needs no wait to be told from one.
  out_ += kPushDisambiguate;
  push_at_ = out_.size();
  keys_.set_kitty_keys(true);
}

void Terminal::after_input() {
  const KeyDecoder::Replies& r = keys_.replies();
  if (reply_due_ && r.da1) {
    reply_due_ = false;
    if (r.flags_before_da1) push_keyboard();
  }
  // With the protocol on, Ctrl-C, Ctrl-\ and Ctrl-Z come as keys instead of the bytes the line
  // discipline turns into signals; they go to the whole foreground group, as those would.
  for (auto b = keys_.take_break(); b != KeyDecoder::Break::kNone; b = keys_.take_break()) {
    const int sig = b == KeyDecoder::Break::kInterrupt ? SIGINT
                    : b == KeyDecoder::Break::kQuit    ? SIGQUIT
                                                       : SIGTSTP;
    const pid_t group = tcgetpgrp(tty_.input_fd());
    if (group <= 0 || kill(-group, sig) != 0) raise(sig);
  }
}

void Terminal::look() {
  if (read_full_ && !take_input()) end_lost();
}

// Hands the terminal what it takes now, without waiting. False when the terminal is gone.
bool Terminal::send_pending() {
  bool alive = true;
  while (out_sent_ < out_.size()) {
    const long n = tty_.write_some(out_.data() + out_sent_, out_.size() - out_sent_);
    if (n <= 0) {
      alive = n == 0;
      break;
    }
    out_sent_ += static_cast<std::size_t>(n);
  }
  if (query_at_ != kNone && out_sent_ >= query_at_) query_at_ = kNone;
  if (push_at_ != kNone && out_sent_ >= push_at_) {
    push_at_ = kNone;
    pushed_ = true;
  }
  if (out_sent_ == out_.size()) {
    out_.clear();
    out_sent_ = 0;
    frame_pending_ = false;
  }
  return alive;
}

void Terminal::idle(const Screen& model) {
  // Keys that came in a burst (a paste) may still be coming: what is there is taken before a
  // frame goes out, so that a burst costs one frame. A single key costs no extra look.
  if (burst_) {
    if (!take_input()) end_lost();
    if (keys_.ready() || keys_.undecided()) return;
  }
  for (;;) {
    act_on_signals(model);
    // While the terminal has not taken a frame, keys go on changing the model; the frame
    // after brings it all out at once.
    const bool held = frame_pending_;
    if (!held) {
      const std::size_t before = out_.size();
      render_->frame(model, out_);
      frame_pending_ = out_.size() > before;
    }
    if (!send_pending()) end_lost();
    if (held && !frame_pending_) continue;  // taken at last: now the frame of what changed since
    int timeout = -1;
    if (const std::int64_t due = keys_.deadline(); due >= 0) {
      timeout = static_cast<int>(std::clamp<std::int64_t>(due - now_ms(), 0, 60000));
    }
    const Tty::Woken w = tty_.wait(!out_.empty(), timeout);
    if (w.signal) continue;
    if (w.input) {
      if (!take_input()) end_lost();
      return;
    }
    if (w.output) continue;
    // A look that found nothing: silence, which decides a lone Esc.
    keys_.tick(now_ms());
    return;
  }
}

void Terminal::refresh_size() {
  int lines = 0, cols = 0;
  if (!tty_.size(lines, cols)) {
    lines = kRows;
    cols = kCols;
  }
  render_->resize(lines, cols);
}

void Terminal::act_on_signals(const Screen& model) {
  while (const int sig = tty_.take_signal()) {
    if (is_ending(sig)) end_by_signal(sig);
    switch (sig) {
      case SIGTSTP:
        suspend(model);
        break;
      case SIGCONT:
        // Stopped and continued from outside: the shell may have changed the modes and the
        // screen meanwhile. Nothing was popped, so nothing is pushed again.
        tty_.enter();
        refresh_size();
        break;
      case SIGWINCH: {
        int lines = 0, cols = 0;
        if (tty_.size(lines, cols)) render_->resize(lines, cols);
        break;
      }
      default:
        break;
    }
  }
}

bool Terminal::ending_prefix(std::string& e) {
  // What the terminal takes at once still goes; what it does not is dropped, and the mirror
  // no longer knows the screen. Cut inside a sequence, CAN ends that sequence.
  const bool cut = !send_pending() || out_sent_ < out_.size();
  if (cut) {
    if (inside_sequence(std::string_view(out_).substr(0, out_sent_))) e += kCan;
    out_.clear();
    out_sent_ = 0;
    frame_pending_ = false;
    if (push_at_ != kNone) {
      push_at_ = kNone;  // never reached the terminal
      keys_.set_kitty_keys(false);
    }
    render_->invalidate();
  }
  if (query_at_ != kNone) {
    query_at_ = kNone;  // the query never reached the terminal, so no reply will come
    reply_due_ = false;
  }
  if (pushed_) {
    e += kPopKeyboard;
    pushed_ = false;
  }
  return cut;
}

void Terminal::send_ending(const std::string& bytes) {
  const std::int64_t start = now_ms();
  std::size_t sent = 0;
  for (;;) {
    if (sent < bytes.size()) {
      const long n = tty_.write_some(bytes.data() + sent, bytes.size() - sent);
      if (n < 0) return;  // gone: nothing more can be sent, nor come
      sent += static_cast<std::size_t>(n);
    }
    const bool out_left = sent < bytes.size();
    if (!out_left && !reply_due_) return;
    // A reply still on its way would land at the shell's prompt: it is waited for, a while.
    const std::int64_t deadline = start + kEndingDeadlineMs + (reply_due_ ? kReplyGraceMs : 0);
    const std::int64_t left = deadline - now_ms();
    if (left <= 0) return;
    const Tty::Woken w = tty_.wait(out_left, static_cast<int>(left));
    if (w.input) {
      unsigned char buf[4096];
      const long n = tty_.read_some(buf, sizeof buf);
      if (n < 0) return;  // the terminal hung up: its output goes nowhere either
      if (n > 0) {
        keys_.feed(buf, static_cast<std::size_t>(n), now_ms());
        if (keys_.replies().da1) reply_due_ = false;
      }
    }
  }
}

void Terminal::close(const Screen& model) {
  std::string e;
  if (ending_prefix(e)) render_->restore(model, e);  // the modes right before anything else
  if (render_->fits()) {
    render_->frame(model, e);
  } else {
    render_->clear_small(model.attr(), e);
  }
  render_->restore(model, e);
  send_ending(e);
  tty_.leave();
}

// Ends the program the way the signal asks, but with the terminal given back first: modes
// restored and the prompt on a fresh line below the frame.
void Terminal::end_by_signal(int sig) {
  std::string e;
  ending_prefix(e);
  render_->leave_below(e);
  send_ending(e);
  tty_.leave();
  if (sig == SIGQUIT) {
    rlimit no_core{0, 0};
    setrlimit(RLIMIT_CORE, &no_core);  // a quit key is not a crash worth a core file
  }
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  std::_Exit(128 + sig);
}

// The terminal is gone. When the reader leads the session, the kernel's hangup signal comes a
// moment after the end of input, and that is how it ends; otherwise a parent took the hangup.
void Terminal::end_lost() {
  const std::int64_t until = now_ms() + kHangupWaitMs;
  while (!tty_.ending_pending() && now_ms() < until)
    tty_.wait_signal(static_cast<int>(until - now_ms()));
  if (const int sig = tty_.take_signal(); is_ending(sig)) end_by_signal(sig);
  tty_.leave();
  std::_Exit(1);
}

void Terminal::suspend(const Screen& model) {
  const bool keyboard = pushed_;
  std::string e;
  if (!ending_prefix(e)) render_->frame(model, e);
  render_->leave_below(e);
  send_ending(e);
  tty_.leave();
  signal(SIGTSTP, SIG_DFL);
  raise(SIGTSTP);
  // Running again (fg): take the terminal back and repaint it from the model. The SIGCONT
  // that woke us is ours, not an outside one.
  tty_.forget(SIGCONT);
  tty_.enter();
  if (keyboard) push_keyboard();
  refresh_size();
}

int open_console() {
  auto t = std::make_unique<Terminal>();
  std::string error;
  if (!t->open(error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  g_terminal = t.release();
  attach(*g_terminal);
  return 0;
}

void close_console() {
  if (g_terminal == nullptr) return;
  g_terminal->close(screen());
  detach();
  delete g_terminal;
  g_terminal = nullptr;
}

}  // namespace con
