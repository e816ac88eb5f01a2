#include "console/console.h"

#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "console/host.h"
#include "console/keys.h"
#include "console/render.h"
#include "console/tty.h"

namespace con {
namespace {

Screen g_screen;
KeyDecoder g_keys;
std::uint64_t g_writes = 0;

struct Live {
  Tty tty;
  std::unique_ptr<Renderer> render;
  std::string out;
};
Live* g_live = nullptr;  // set while a real terminal is ours

Script* g_script = nullptr;
std::size_t g_step_pos = 0;  // next step of the script
std::string g_burst;         // PC bytes of the current step (PC-byte scripts)
std::size_t g_burst_pos = 0;
std::int64_t g_clock = 0;   // the scripted terminal's clock
bool g_inject_esc = false;  // the script ran out: the program gets Esc

// ---- the real terminal -------------------------------------------------------------------

// Ends the program the way the signal asks, but with the terminal given back first: modes
// restored and the prompt on a fresh line below the frame.
[[noreturn]] void end_by_signal(int sig) {
  std::string out;
  g_live->render->leave_below(out);
  g_live->tty.write_all(out);
  g_live->tty.leave();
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

[[noreturn]] void end_lost() {
  g_live->tty.leave();
  std::_Exit(1);
}

void flush_output() {
  if (g_live == nullptr) return;
  g_live->render->frame(g_screen, g_live->out);
  if (g_live->out.empty()) return;
  const bool ok = g_live->tty.write_all(g_live->out);
  g_live->out.clear();
  if (!ok) {
    // Either an ending signal cut the write short, or the terminal is gone.
    const int sig = g_live->tty.take_signal();
    if (sig == SIGINT || sig == SIGQUIT || sig == SIGTERM || sig == SIGHUP) end_by_signal(sig);
    end_lost();
  }
}

void refresh_size() {
  int lines = 0, cols = 0;
  if (!g_live->tty.size(lines, cols)) {
    lines = kRows;
    cols = kCols;
  }
  g_live->render->resize(lines, cols);
}

void suspend() {
  std::string out;
  g_live->render->frame(g_screen, out);
  g_live->render->leave_below(out);
  g_live->tty.write_all(out);
  g_live->tty.leave();
  signal(SIGTSTP, SIG_DFL);
  raise(SIGTSTP);
  // Running again (fg): take the terminal back and repaint it from the model.
  g_live->tty.enter();
  refresh_size();
}

void handle_signals() {
  while (int sig = g_live->tty.take_signal()) {
    switch (sig) {
      case SIGTSTP:
        suspend();
        break;
      case SIGCONT:
        // Stopped and continued from outside: the shell may have changed the modes and
        // the screen meanwhile.
        g_live->tty.enter();
        refresh_size();
        break;
      case SIGWINCH: {
        int lines = 0, cols = 0;
        if (g_live->tty.size(lines, cols)) g_live->render->resize(lines, cols);
        break;
      }
      default:
        end_by_signal(sig);
    }
  }
}

// The key decoder's clock: real time less the stretches in which input sat unread because the
// reader was busy or got no CPU. Only a look that finds nothing waiting is silence; bytes found
// waiting carry on a pending sequence however late they are read, so the rest of a key that came
// while the reader was held off does not turn its ESC into the Esc key.
std::int64_t g_unread_ms = 0;
std::int64_t key_clock() {
  return now_ms() - g_unread_ms;
}

// Takes in what the terminal has delivered, when nothing decoded is waiting.
void take_input() {
  handle_signals();
  if (g_keys.ready()) return;
  unsigned char buf[4096];
  long n = g_live->tty.read_some(buf, sizeof buf);
  if (n < 0) end_lost();
  std::int64_t now = key_clock();
  if (n == 0) {
    g_keys.tick(now);
    return;
  }
  const std::int64_t due = g_keys.deadline();
  if (due >= 0 && now >= due) {
    g_unread_ms += now - (due - 1);
    now = due - 1;
  }
  g_keys.feed(buf, static_cast<std::size_t>(n), now);
}

// ---- the scripted keyboard ---------------------------------------------------------------

bool script_ready() {
  if (g_inject_esc) return true;
  if (g_script->terminal_bytes) {
    g_keys.tick(g_clock);
    return g_keys.ready();
  }
  return g_burst_pos < g_burst.size();
}

void script_next() {
  ++g_script->waits;
  if (g_script->on_wait) g_script->on_wait();
  if (g_step_pos >= g_script->steps.size()) {
    g_script->overrun = true;
    g_inject_esc = true;
    return;
  }
  const ScriptStep& s = g_script->steps[g_step_pos++];
  if (g_script->terminal_bytes) {
    g_clock += s.advance_ms;
    g_keys.tick(g_clock);
    g_keys.feed(reinterpret_cast<const unsigned char*>(s.bytes.data()), s.bytes.size(), g_clock);
  } else {
    g_burst = s.bytes;
    g_burst_pos = 0;
  }
}

unsigned char script_pop() {
  if (g_inject_esc) {
    g_inject_esc = false;
    return 27;
  }
  if (g_script->terminal_bytes) return g_keys.pop();
  return static_cast<unsigned char>(g_burst[g_burst_pos++]);
}

}  // namespace

int open_terminal() {
  auto live = std::make_unique<Live>();
  std::string error;
  if (!live->tty.open(error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  int lines = kRows, cols = kCols;
  live->tty.size(lines, cols);
  live->render = std::make_unique<Renderer>(Caps::from_terminfo(), lines, cols);
  live->tty.enter();
  g_live = live.release();
  return 0;
}

void close_terminal() {
  if (g_live == nullptr) return;
  flush_output();
  std::string out;
  g_live->render->restore(g_screen, out);
  g_live->tty.write_all(out);
  g_live->tty.leave();
  delete g_live;
  g_live = nullptr;
}

std::uint64_t bytes_written() {
  return g_live ? g_live->tty.bytes_written() : 0;
}

const Screen& screen() {
  return g_screen;
}

std::uint64_t writes() {
  return g_writes;
}

void use_script(Script* script) {
  g_screen = Screen();
  g_keys = KeyDecoder();
  g_script = script;
  g_step_pos = 0;
  g_burst.clear();
  g_burst_pos = 0;
  g_clock = 0;
  g_inject_esc = false;
}

}  // namespace con

using con::g_live;
using con::g_screen;

void con_text_mode(std::int16_t mode) {
  g_screen.text_mode(mode);
}
void con_clear_screen() {
  g_screen.clear_screen();
}
void con_text_color(std::int16_t colour) {
  g_screen.text_color(colour);
}
void con_text_background(std::int16_t colour) {
  g_screen.text_background(colour);
}
void con_window(std::int16_t left, std::int16_t top, std::int16_t right, std::int16_t bottom) {
  g_screen.window(left, top, right, bottom);
}
void con_goto(std::int16_t col, std::int16_t row) {
  g_screen.go_to(col, row);
}
void con_clear_eol() {
  g_screen.clear_eol();
}

void con_write(const char* s) {
  ++con::g_writes;
  const con::WriteEffects fx = g_screen.write(s);
  if (g_live == nullptr) return;
  const con::Rect& w = g_screen.window();
  if (fx.scrolls > 0) g_live->render->note_lines(false, w.top, fx.scrolls, w, g_screen.attr());
  for (int i = 0; i < fx.bells; ++i) g_live->render->note_bell();
}

void con_insert_line() {
  g_screen.insert_line();
  if (g_live)
    g_live->render->note_lines(true, g_screen.cursor_row(), 1, g_screen.window(), g_screen.attr());
}

void con_delete_line() {
  g_screen.delete_line();
  if (g_live)
    g_live->render->note_lines(false, g_screen.cursor_row(), 1, g_screen.window(), g_screen.attr());
}

std::int16_t con_key_ready() {
  if (con::g_script != nullptr) return con::script_ready() ? 1 : 0;
  if (g_live == nullptr) return 0;
  con::take_input();
  return con::g_keys.ready() ? 1 : 0;
}

void con_idle() {
  if (con::g_script != nullptr) {
    if (!con::script_ready()) con::script_next();
    return;
  }
  if (g_live == nullptr) return;
  con::take_input();
  if (con::g_keys.ready()) return;
  // About to wait with no key waiting: now the terminal gets what changed.
  con::flush_output();
  int timeout = -1;
  const std::int64_t due = con::g_keys.deadline();
  if (due >= 0) timeout = static_cast<int>(std::max<std::int64_t>(0, due - con::key_clock()));
  g_live->tty.sleep(timeout);
}

std::int16_t con_read_key() {
  while (!con_key_ready()) con_idle();
  if (con::g_script != nullptr) return con::script_pop();
  return con::g_keys.pop();
}
