#include "console/terminal/terminal.h"

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "console/backend.h"
#include "console/terminal/signals.h"
#include "console/too_small.h"

namespace con {
namespace {

constexpr char kCan = 0x18;  // cancels a sequence the terminal may be in the middle of
// One wait sleeps at most this long; a deadline further away is waited for again, and the count
// always fits the int the kernel takes.
constexpr std::int64_t kLongestWaitMs = 60000;
constexpr int kLocalEscWaitMs = 10;
constexpr int kRemoteEscWaitMs = 50;
static_assert(Handshake::kReplySplitMs >= kRemoteEscWaitMs,
              "a reply's pieces come over the same link as a key's");

Terminal* g_terminal = nullptr;

}  // namespace

int esc_wait_ms() {
  auto set = [](const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0';
  };
  // Inside tmux or screen the multiplexer has put each key together already.
  const bool multiplexed = set("TMUX") || set("STY");
  const bool remote = set("SSH_CONNECTION") || set("SSH_TTY");
  return remote && !multiplexed ? kRemoteEscWaitMs : kLocalEscWaitMs;
}

namespace {
// The receive FIFO of the 16550, which most serial ports have or imitate.
constexpr long kUartFifoChars = 16;
}  // namespace

int serial_esc_wait_ms(int link_wait_ms, long chars_per_second) {
  long wait = link_wait_ms;
  if (chars_per_second > 0)
    wait += (kUartFifoChars * 1000 + chars_per_second - 1) / chars_per_second;
  return static_cast<int>(std::max<long>(wait, kRemoteEscWaitMs));
}

int unreported_side(const char* variable, int entry, int pc_side) {
  const char* v = std::getenv(variable);
  if (v != nullptr && *v != '\0') {
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(v, &end, 10);
    // As large as a window's side can be reported.
    if (errno == 0 && *end == '\0' && n > 0 && n <= USHRT_MAX) return static_cast<int>(n);
  }
  return entry > 0 ? entry : pc_side;
}

int backlog_wait_ms(long queued, long chars_per_second) {
  if (queued <= kBacklogBytes) return 0;
  if (chars_per_second <= 0) return kBacklogLookMs;
  const long excess = queued - kBacklogBytes;
  const long ms = (excess * 1000 + chars_per_second - 1) / chars_per_second;
  return static_cast<int>(std::clamp<long>(ms, kBacklogLeastLookMs, kLongestWaitMs));
}

namespace {

// vim's :terminal, which names itself in VIM_TERMINAL (its version), answers the flags query
// and takes a push, but no pop (CSI < u, CSI < 1 u) nor CSI = 0 u ever takes the flags off.
bool keyboard_pop_ignored() {
  const char* v = std::getenv("VIM_TERMINAL");
  return v != nullptr && *v != '\0';
}

}  // namespace

// ---- the output stream ------------------------------------------------------------------

bool Outbox::send(Tty& tty) {
  while (sent_ < buf_.size()) {
    const long n = tty.write_some(buf_.data() + sent_, buf_.size() - sent_);
    if (n < 0) return false;
    if (n == 0) break;
    sent_ += static_cast<std::size_t>(n);
  }
  if (sent_ == buf_.size()) drop();
  return true;
}

void Outbox::drop() {
  base_ += buf_.size();
  buf_.clear();
  sent_ = 0;
}

// ---- taking the terminal over -----------------------------------------------------------

bool Terminal::open(std::string& error) {
  Caps caps;
  if (!describe_terminal(caps, error) || !signals::install(error)) return false;
  // After the handlers: the terminal's output may need SIGALRM to cut its writes short.
  if (!tty_.open(error)) {
    signals::uninstall();
    return false;
  }
  for (const Caps::KeyString& k : caps.keys) keys_.name_key(k.bytes, k.key);
  unreported_lines_ = unreported_side("LINES", caps.lines, kRows);
  unreported_cols_ = unreported_side("COLUMNS", caps.cols, kCols);
  lines_ = unreported_lines_;
  cols_ = unreported_cols_;
  read_size(lines_, cols_);
  render_ = std::make_unique<Renderer>(std::move(caps), lines_, cols_);
  if (keyboard_pop_ignored()) handshake_.pop_ignored();
  if (!tty_.enter(error)) {
    signals::uninstall();
    return false;
  }
  choose_esc_wait();
  note_crash_bytes();
  // The query goes out ahead of the first frame, in the same write: the frame is not held up
  // for the answer, and a terminal that takes the query for a cursor restore has its cursor
  // put right by the frame. A terminal whose answer would never reach us is asked nothing.
  if (tty_.answers_come_with_keys()) {
    out_.text() += Handshake::kQuery;
    handshake_.query_queued(out_.end());
  }
  return true;
}

// After the modes are set: the keys' line's speed may have changed meanwhile (stty while the
// reader was stopped).
void Terminal::choose_esc_wait() {
  const Line& keys = tty_.keys_line();
  keys_.set_esc_wait(keys.serial ? serial_esc_wait_ms(esc_wait_ms(), keys.chars_per_second)
                                 : esc_wait_ms());
}

void Terminal::lines_moved(bool insert, int row, int count, const Rect& win, Attr blank) {
  render_->note_lines(insert, row, count, win, blank);
}

// What a crash writes before the process dies: a cancel, the scroll region and pen reset, the
// keyboard's pop when a push was taken, and the cursor on a fresh line below what is shown, so
// that the shell's report and prompt do not land over the guide wherever the reset left it.
void Terminal::note_crash_bytes() {
  std::string b(1, kCan);
  b += render_->reset_sequence();
  if (handshake_.pop_owed() || handshake_.push_pending()) b += Handshake::kPop;
  const std::size_t message_rows = render_->fits() ? 0 : too_small_message(cols_, lines_).size();
  b += render_->below_sequence(static_cast<int>(message_rows));
  signals::set_crash_bytes(b, tty_.output_never_blocks());
}

// ---- keys -------------------------------------------------------------------------------

// The one read: what has come, fed to the decoder. The byte count, or -1 when the terminal
// is gone.
long Terminal::read_and_feed() {
  unsigned char buf[kReadBytes];
  const long n = tty_.read_some(buf, sizeof buf);
  if (n > 0) {
    const std::int64_t now = now_ms();
    keys_.feed(buf, static_cast<std::size_t>(n), now);
    // Bytes left pending may be the start of a reply split on the wire.
    if (keys_.deadline() >= 0) handshake_.start_taken(now);
    keep_in_step(now);
    after_input();
  }
  return n;
}

// The one place where the decoder, the handshake and the outbox are brought to the same time:
// what the terminal has taken opens the reply's window, a reply the decoder has read closes
// it (and asks for the push), and the decoder holds pending bytes while a reply is awaited.
void Terminal::keep_in_step(std::int64_t now) {
  handshake_.taken(out_.taken(), now);
  const KeyDecoder::Replies& r = keys_.replies();
  if (r.da1 && handshake_.reply_until() >= 0 && handshake_.answered(r.flags_before_da1))
    push_keyboard();
  keys_.hold_until(handshake_.hold_until());
}

void Terminal::read_keys() {
  const long n = read_and_feed();
  if (n < 0) end_lost();
  read_full_ = n == kReadBytes;
  burst_ = n > kKeyBytes;
}

// A flood of keys must not hold an ending back: a pending ending is acted on wherever input is
// read, between one read and the next.
void Terminal::end_if_signalled() {
  if (const int sig = signals::ending_pending()) end_by_signal(sig);
}

void Terminal::push_keyboard() {
  out_.text() += Handshake::kPush;
  handshake_.push_queued(out_.end());
  keys_.set_kitty_keys(true);
  note_crash_bytes();
}

void Terminal::after_input() {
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

void Terminal::read_waiting_input() {
  if (!read_full_) return;
  read_keys();
  end_if_signalled();
}

// ---- frames -----------------------------------------------------------------------------

void Terminal::draw(const Screen& model) {
  paint(model, out_.text());
}

// The frame, or on a terminal too small for it the size it needs.
void Terminal::paint(const Screen& model, std::string& out) {
  if (render_->fits()) {
    render_->frame(model, out);
  } else {
    render_->message(too_small_message(cols_, lines_), out);
  }
}

// Hands the terminal what it takes now; the handshake hears how far it got.
void Terminal::send() {
  if (!out_.send(tty_)) end_lost();
  keep_in_step(now_ms());
}

// How long a frame waits for the screen's serial line to send what it holds; 0: no wait. A
// pseudo-terminal is never asked: it always says 0.
int Terminal::backlog_wait() const {
  const Line& line = tty_.screen_line();
  if (!line.serial) return 0;
  return backlog_wait_ms(tty_.output_queued(), line.chars_per_second);
}

int Terminal::wait_timeout() const {
  std::int64_t due = keys_.deadline();
  if (tty_.screen_apart() && (due < 0 || next_size_look_ < due)) due = next_size_look_;
  if (due < 0) return -1;
  return static_cast<int>(std::clamp<std::int64_t>(due - now_ms(), 0, kLongestWaitMs));
}

void Terminal::show_and_wait(const Screen& model) {
  // Keys that came in a burst (a paste) may still be coming: what is there is taken before a
  // frame goes out, so that a burst costs one frame. A single key costs no extra look.
  if (burst_) {
    read_keys();
    end_if_signalled();
    if (keys_.ready() || keys_.undecided()) return;
  }
  for (;;) {
    act_on_signals(model);
    // While the terminal has not taken a frame, or its line has not sent what it took, keys go
    // on changing the model; the frame after brings it all out at once.
    const bool held = !out_.empty();
    const int backlog = held ? 0 : backlog_wait();
    if (!held && backlog == 0) draw(model);
    send();
    if (held && out_.empty()) continue;  // taken at last: now the frame of what changed since
    int timeout = wait_timeout();
    if (backlog > 0 && (timeout < 0 || backlog < timeout)) timeout = backlog;
    const Tty::Woken w = tty_.wait(!out_.empty(), timeout);
    if (w.signal || w.output) continue;
    if (w.input) {
      read_keys();
      end_if_signalled();
      return;
    }
    keys_.tick(now_ms());  // a look that found nothing: silence, which decides a lone Esc
    if (backlog > 0 && !keys_.ready()) continue;  // the line has sent some: look at it again
    return;
  }
}

// ---- signals ----------------------------------------------------------------------------

// The size the terminal reports, a side it reports as 0 filled in as ncurses would.
bool Terminal::read_size(int& lines, int& cols) const {
  int l = 0, c = 0;
  if (!tty_.size(l, c)) return false;
  lines = l > 0 ? l : unreported_lines_;
  cols = c > 0 ? c : unreported_cols_;
  return true;
}

void Terminal::refresh_size() {
  read_size(lines_, cols_);  // the last known size stays when it cannot be read
  render_->resize(lines_, cols_);
  note_crash_bytes();
}

// The kernel tells of a resize of the keys' terminal only; a screen on another terminal has its
// size looked at instead, once a second at most.
bool Terminal::screen_size_changed() {
  if (!tty_.screen_apart()) return false;
  const std::int64_t now = now_ms();
  if (now < next_size_look_) return false;
  next_size_look_ = now + kScreenSizeLookMs;
  int lines = lines_, cols = cols_;
  return read_size(lines, cols) && (lines != lines_ || cols != cols_);
}

// Stopped and continued from outside, or after our own stop: the shell may have changed the
// modes and the screen meanwhile, so both are set again.
void Terminal::resume() {
  wait_for_foreground();
  std::string error;
  if (!tty_.enter(error)) end_lost();
  choose_esc_wait();
  refresh_size();
}

// Continued in the background (bg, or the continue a shell's kill sends): the terminal is the
// shell's, and touching its modes would stop the reader inside that call, where no ending can
// reach it. It stops as the kernel would stop it, and an ending that comes while it does not
// hold the terminal ends it without a byte: the terminal was given back at the stop.
void Terminal::wait_for_foreground() {
  bool stopped = false;
  while (!tty_.in_foreground()) {
    const signals::Drained got = signals::drain();
    if (got.ending != 0) signals::die_of(got.ending);
    // Back from the stop with no continue: the kernel stops nobody in a process group that no
    // shell looks after, and nothing will bring the reader to the front.
    if (stopped && !got.continued) end_lost();
    signals::stop(SIGTTOU);
    stopped = true;
  }
}

// Stop and continue are taken in the order they came: the last of them decides whether the
// reader stops, and a continue among them means the terminal may have changed.
void Terminal::act_on_signals(const Screen& model) {
  const signals::Drained got = signals::drain();
  if (got.ending != 0) end_by_signal(got.ending);
  if (got.continued) {
    resume();
  } else if (got.resized || screen_size_changed()) {
    refresh_size();
  }
  if (got.stop_or_continue == SIGTSTP) suspend(model);
}

void Terminal::suspend(const Screen& model) {
  // A push still queued (its reply came just before the stop) is sent and popped by the
  // ending, or dropped with a frame the terminal had not taken: fg pushes again either way.
  const bool keyboard = handshake_.pop_owed() || handshake_.push_pending();
  std::string e;
  if (!ending_prefix(e)) paint(model, e);
  render_->leave_below(e);
  const signals::Drained late = send_ending(e);
  tty_.leave();
  // The terminal is the shell's again: an ending that came meanwhile has only the process left
  // to end.
  if (late.ending != 0) signals::die_of(late.ending);
  // A continue that came while the screen was being given back has already undone the stop.
  if (!take_stop_signals(late.stop_or_continue == SIGCONT)) signals::stop(SIGTSTP);
  // Running again (fg): a stop or continue recorded around the stop was spent with it.
  take_stop_signals(false);
  resume();
  if (keyboard) push_keyboard();
}

// Takes what was recorded while the terminal is given back: an ending ends the process
// without a byte more; true when the last of stop and continue was a continue (`continued`
// when there was neither).
bool Terminal::take_stop_signals(bool continued) {
  const signals::Drained got = signals::drain();
  if (got.ending != 0) signals::die_of(got.ending);
  if (got.stop_or_continue != 0) continued = got.stop_or_continue == SIGCONT;
  return continued;
}

// ---- endings ----------------------------------------------------------------------------

bool Terminal::ending_prefix(std::string& e) {
  const bool gone = !out_.send(tty_);
  keep_in_step(now_ms());
  const bool cut = gone || !out_.empty();
  if (cut) {
    // A frame the terminal has not taken is dropped, with what the kernel still holds of it.
    // Where the terminal stopped is unknown: a cancel, then every mode set from scratch.
    out_.drop();
    tty_.drop_output();
    handshake_.dropped();
    if (!handshake_.pop_owed()) keys_.set_kitty_keys(false);
    render_->invalidate();
    e += kCan;
    render_->reset(e);
  }
  if (handshake_.pop_owed()) {
    e += Handshake::kPop;
    handshake_.popped();
  }
  return cut;
}

signals::Drained Terminal::send_ending(const std::string& bytes) {
  const std::int64_t deadline = now_ms() + kEndingDeadlineMs;
  std::size_t sent = 0;
  signals::Drained late;
  for (;;) {
    if (sent < bytes.size()) {
      const long n = tty_.write_some(bytes.data() + sent, bytes.size() - sent);
      if (n < 0) return late;  // gone: nothing more can be sent, nor come
      sent += static_cast<std::size_t>(n);
    }
    const bool out_left = sent < bytes.size();
    // A reply still on its way would land at the shell's prompt: it is waited for as long as
    // the decoder is held for it.
    const std::int64_t now = now_ms();
    const std::int64_t reply_until = handshake_.hold_until();
    const bool reply = now < reply_until;
    if (!out_left && !reply) return late;
    const std::int64_t until = std::max(out_left ? deadline : now, reply ? reply_until : now);
    if (until <= now) return late;
    const Tty::Woken w = tty_.wait(out_left, static_cast<int>(until - now));
    if (w.signal) {
      // Taken so that the wait does not wake for them again; a suspend still decides by them.
      late.after(signals::drain());
    }
    if (w.input && read_and_feed() < 0) return late;  // hung up: its output goes nowhere either
  }
}

void Terminal::close(const Screen& model) {
  std::string e;
  ending_prefix(e);  // the modes right before anything else
  if (render_->fits()) {
    render_->frame(model, e);
  } else {
    render_->clear_small(model.attr(), e);
  }
  render_->restore(model, e);
  send_ending(e);
  tty_.leave();
  signals::uninstall();
}

// Ends the program the way the signal asks, but with the terminal given back first: modes
// restored and the prompt on a fresh line below the frame.
void Terminal::end_by_signal(int sig) {
  std::string e;
  ending_prefix(e);
  render_->leave_below(e);
  send_ending(e);
  tty_.leave();
  signals::die_of(sig);
}

// The terminal is gone. When the reader leads the session, the kernel's hangup signal comes a
// moment after the end of input, and that is how it ends; otherwise a parent took the hangup.
void Terminal::end_lost() {
  const std::int64_t until = now_ms() + kHangupWaitMs;
  for (;;) {
    if (const int sig = signals::drain().ending) {
      tty_.leave();  // nothing can be sent to a terminal that is gone
      signals::die_of(sig);
    }
    const std::int64_t left = until - now_ms();
    if (left <= 0) break;
    pollfd p{signals::wake_fd(), POLLIN, 0};
    poll(&p, 1, static_cast<int>(left));
  }
  tty_.leave();
  std::_Exit(1);
}

// ---- the back end's side of the way in and out --------------------------------------------

Host* open_host() {
  auto t = std::make_unique<Terminal>();
  std::string error;
  if (!t->open(error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return nullptr;
  }
  g_terminal = t.release();
  return g_terminal;
}

void close_host(const Screen& last) {
  if (g_terminal == nullptr) return;
  g_terminal->close(last);
  delete g_terminal;
  g_terminal = nullptr;
}

}  // namespace con
