// The Windows console as the console's host: the model's cells written into the console's
// current window (its cells carry the PC's attribute byte, so nothing is translated but the
// blink bit), keys read as console key events, and every ending giving the console's modes and
// cursor back as they were found. No other screen buffer is made: the guide is drawn where the
// user is, and an abrupt end leaves it there.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "console/backend.h"
#include "console/host.h"
#include "console/pc_attr.h"
#include "console/too_small.h"
#include "console/windows/winkeys.h"

namespace con {
namespace {

static_assert(winkey::kRightAlt == RIGHT_ALT_PRESSED && winkey::kLeftAlt == LEFT_ALT_PRESSED &&
              winkey::kRightCtrl == RIGHT_CTRL_PRESSED && winkey::kLeftCtrl == LEFT_CTRL_PRESSED &&
              winkey::kShift == SHIFT_PRESSED && winkey::kNumLock == NUMLOCK_ON &&
              winkey::kEnhanced == ENHANCED_KEY);
static_assert(winkey::kBack == VK_BACK && winkey::kTab == VK_TAB && winkey::kReturn == VK_RETURN &&
              winkey::kMenu == VK_MENU && winkey::kEscape == VK_ESCAPE &&
              winkey::kSpace == VK_SPACE && winkey::kPrior == VK_PRIOR &&
              winkey::kNext == VK_NEXT && winkey::kEnd == VK_END && winkey::kHome == VK_HOME &&
              winkey::kLeft == VK_LEFT && winkey::kUp == VK_UP && winkey::kRight == VK_RIGHT &&
              winkey::kDown == VK_DOWN && winkey::kInsert == VK_INSERT &&
              winkey::kDelete == VK_DELETE && winkey::kF1 == VK_F1 && winkey::kF12 == VK_F12 &&
              winkey::kOemPlus == VK_OEM_PLUS && winkey::kOemMinus == VK_OEM_MINUS);

// The console's attribute has the PC's layout but for the top bit, which is a bright
// background there instead of blink: blink is left out.
WORD attribute(Attr a) {
  return pc::colour_byte(a);
}

CHAR_INFO cell_info(const Cell& c) {
  CHAR_INFO ci{};
  const auto b = static_cast<unsigned char>(c.ch);
  ci.Char.UnicodeChar = b >= 0x20 && b < 0x7F ? static_cast<WCHAR>(b) : L'?';
  ci.Attributes = attribute(c.attr);
  return ci;
}

// A critical section held for a scope.
class Guard {
 public:
  explicit Guard(CRITICAL_SECTION& cs) : cs_(cs) { EnterCriticalSection(&cs_); }
  ~Guard() { LeaveCriticalSection(&cs_); }
  Guard(const Guard&) = delete;
  Guard& operator=(const Guard&) = delete;

 private:
  CRITICAL_SECTION& cs_;
};

class WinConsole final : public Host {
 public:
  static constexpr DWORD kWindowLookMs = 500;

  // The lock lives as long as the process: a break's handler may be waiting on it to the end.
  WinConsole() { InitializeCriticalSection(&lock_); }

  bool open(std::string& error);
  // The Esc ending: the closing screen, the modes and the cursor put back.
  void close(const Screen& model);
  // Ctrl-C, Ctrl-Break or the window closing, on the thread the system runs the handler on:
  // the modes and the cursor put back, the guide left as it is, the end a break would bring.
  [[noreturn]] void end_by_break(DWORD event);

  bool ready() const override { return !keys_.empty(); }
  // Keys come as whole events: nothing is ever pending between them.
  bool undecided() const override { return false; }
  unsigned char pop() override {
    const unsigned char b = keys_.front();
    keys_.pop_front();
    return b;
  }
  void read_waiting_input() override { take_events(); }
  void show_and_wait(const Screen& model) override;

 private:
  struct Window {
    SHORT left = 0, top = 0;
    int cols = 0, lines = 0;
    bool operator==(const Window&) const = default;
  };
  enum class Shown { kNothing, kTooSmall, kScreen };

  bool read_window(Window& w) const;
  bool fits() const { return win_.cols >= kCols && win_.lines >= kRows; }
  void take_events();
  void frame(const Screen& model);
  void show_too_small();
  void fill_window(WORD attr);
  void restore();
  [[noreturn]] void end_lost();

  HANDLE in_ = INVALID_HANDLE_VALUE;
  HANDLE out_ = INVALID_HANDLE_VALUE;
  DWORD in_mode_ = 0, out_mode_ = 0;
  CONSOLE_CURSOR_INFO cursor_{};
  WORD found_attr_ = 0x07;  // the console's own colours, for what lies outside the screen
  Window win_;
  std::deque<unsigned char> keys_;
  Shown shown_ = Shown::kNothing;
  std::vector<CHAR_INFO> cells_;  // the screen as the window shows it, with kScreen
  COORD cursor_at_{-1, -1};
  bool ended_ = false;
  // Held while the console is written, so that a break never lands in the middle of a frame.
  CRITICAL_SECTION lock_;
};

WinConsole g_console;
bool g_open = false;

BOOL WINAPI on_control(DWORD event) {
  g_console.end_by_break(event);
}

// Keys come from the console itself, as they come from the controlling terminal on Linux, so a
// redirected standard input does not matter.
HANDLE open_console_input() {
  return CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                     nullptr, OPEN_EXISTING, 0, nullptr);
}

bool WinConsole::read_window(Window& w) const {
  CONSOLE_SCREEN_BUFFER_INFO bi;
  if (!GetConsoleScreenBufferInfo(out_, &bi)) return false;
  w.left = bi.srWindow.Left;
  w.top = bi.srWindow.Top;
  w.cols = bi.srWindow.Right - bi.srWindow.Left + 1;
  w.lines = bi.srWindow.Bottom - bi.srWindow.Top + 1;
  return true;
}

bool WinConsole::open(std::string& error) {
  out_ = GetStdHandle(STD_OUTPUT_HANDLE);
  in_ = open_console_input();
  CONSOLE_SCREEN_BUFFER_INFO bi;
  if (in_ == INVALID_HANDLE_VALUE || !GetConsoleMode(in_, &in_mode_) ||
      !GetConsoleMode(out_, &out_mode_) || !GetConsoleScreenBufferInfo(out_, &bi) ||
      !GetConsoleCursorInfo(out_, &cursor_)) {
    error = "tumbledoc: there is no console to read keys from";
    return false;
  }
  found_attr_ = bi.wAttributes;
  read_window(win_);
  // Ctrl-C and Ctrl-Break stay the system's break keys; the window's size changes come as
  // events; no line editing, no echo, no mouse (so the console's own selection keeps working).
  SetConsoleMode(in_, ENABLE_PROCESSED_INPUT | ENABLE_WINDOW_INPUT);
  CONSOLE_CURSOR_INFO shown = cursor_;
  shown.bVisible = TRUE;
  SetConsoleCursorInfo(out_, &shown);
  SetConsoleCtrlHandler(on_control, TRUE);
  return true;
}

void WinConsole::take_events() {
  for (;;) {
    DWORD waiting = 0;
    if (!GetNumberOfConsoleInputEvents(in_, &waiting)) end_lost();
    if (waiting == 0) return;
    INPUT_RECORD rec[64];
    DWORD got = 0;
    if (!ReadConsoleInputW(in_, rec, static_cast<DWORD>(std::size(rec)), &got)) end_lost();
    for (DWORD i = 0; i < got; ++i) {
      if (rec[i].EventType == KEY_EVENT) {
        const KEY_EVENT_RECORD& k = rec[i].Event.KeyEvent;
        append_pc_bytes({k.bKeyDown != FALSE, k.wRepeatCount, k.wVirtualKeyCode, k.wVirtualScanCode,
                         static_cast<char16_t>(k.uChar.UnicodeChar), k.dwControlKeyState},
                        keys_);
      } else if (rec[i].EventType == WINDOW_BUFFER_SIZE_EVENT) {
        shown_ = Shown::kNothing;  // the next frame repaints the window as it is now
      }
      // Mouse, focus and menu events change nothing.
    }
  }
}

void WinConsole::fill_window(WORD attr) {
  CHAR_INFO blank{};
  blank.Char.UnicodeChar = L' ';
  blank.Attributes = attr;
  std::vector<CHAR_INFO> cells(static_cast<std::size_t>(win_.cols) * win_.lines, blank);
  SMALL_RECT r{win_.left, win_.top, static_cast<SHORT>(win_.left + win_.cols - 1),
               static_cast<SHORT>(win_.top + win_.lines - 1)};
  WriteConsoleOutputW(out_, cells.data(),
                      {static_cast<SHORT>(win_.cols), static_cast<SHORT>(win_.lines)}, {0, 0}, &r);
}

void WinConsole::show_too_small() {
  fill_window(found_attr_);
  const std::vector<std::string> lines = too_small_message(win_.cols, win_.lines);
  COORD end{win_.left, win_.top};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::wstring text(lines[i].begin(), lines[i].end());
    DWORD written = 0;
    end = {win_.left, static_cast<SHORT>(win_.top + i)};
    WriteConsoleOutputCharacterW(out_, text.data(), static_cast<DWORD>(text.size()), end, &written);
    end.X = static_cast<SHORT>(end.X + text.size());
  }
  SetConsoleCursorPosition(out_, end);
  shown_ = Shown::kTooSmall;
  cursor_at_ = {-1, -1};
}

// Brings the window to the model: the rows that changed in one write, then the cursor.
void WinConsole::frame(const Screen& model) {
  Window now;
  if (read_window(now) && !(now == win_)) {
    win_ = now;
    shown_ = Shown::kNothing;
  }
  if (!fits()) {
    if (shown_ != Shown::kTooSmall) show_too_small();
    return;
  }
  std::vector<CHAR_INFO> want(static_cast<std::size_t>(kCols) * kRows);
  for (int r = 1; r <= kRows; ++r) {
    for (int c = 1; c <= kCols; ++c) want[(r - 1) * kCols + (c - 1)] = cell_info(model.at(c, r));
  }
  const bool whole = shown_ != Shown::kScreen;
  // Repainting from nothing: what lies beyond the screen is cleared to the console's colours.
  if (whole && (shown_ == Shown::kTooSmall || win_.cols > kCols || win_.lines > kRows)) {
    fill_window(found_attr_);
  }
  int first = kRows, last = -1;
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols && !whole; ++c) {
      const CHAR_INFO &a = want[r * kCols + c], &b = cells_[r * kCols + c];
      if (a.Char.UnicodeChar != b.Char.UnicodeChar || a.Attributes != b.Attributes) {
        first = std::min(first, r);
        last = r;
        break;
      }
    }
  }
  if (whole) first = 0, last = kRows - 1;
  if (last >= first) {
    SMALL_RECT r{win_.left, static_cast<SHORT>(win_.top + first),
                 static_cast<SHORT>(win_.left + kCols - 1), static_cast<SHORT>(win_.top + last)};
    WriteConsoleOutputW(out_, want.data() + first * kCols,
                        {static_cast<SHORT>(kCols), static_cast<SHORT>(last - first + 1)}, {0, 0},
                        &r);
    cursor_at_ = {-1, -1};  // set again after each write, whatever a console did with it
  }
  cells_ = std::move(want);
  shown_ = Shown::kScreen;
  const COORD at{static_cast<SHORT>(win_.left + model.cursor_col() - 1),
                 static_cast<SHORT>(win_.top + model.cursor_row() - 1)};
  if (at.X != cursor_at_.X || at.Y != cursor_at_.Y) {
    SetConsoleCursorPosition(out_, at);
    cursor_at_ = at;
  }
}

void WinConsole::show_and_wait(const Screen& model) {
  {
    Guard g(lock_);
    frame(model);
  }
  // The classic console tells of a new buffer size, not of a window made taller or shorter
  // within the same buffer: a look at the window now and then catches that too.
  switch (WaitForSingleObject(in_, kWindowLookMs)) {
    case WAIT_OBJECT_0:
      take_events();
      break;
    case WAIT_TIMEOUT:
      break;
    default:
      end_lost();
  }
}

void WinConsole::restore() {
  SetConsoleMode(in_, in_mode_);
  SetConsoleMode(out_, out_mode_);
  SetConsoleCursorInfo(out_, &cursor_);
}

void WinConsole::close(const Screen& model) {
  Guard g(lock_);
  if (read_window(win_) && fits()) {
    shown_ = Shown::kNothing;
    frame(model);
  } else {
    // Too small for the screen: the whole window cleared as the screen would have been.
    fill_window(attribute(model.attr()));
    SetConsoleCursorPosition(out_, {win_.left, win_.top});
  }
  restore();
  ended_ = true;
  SetConsoleCtrlHandler(on_control, FALSE);
  CloseHandle(in_);
}

void WinConsole::end_by_break(DWORD event) {
  // Never left: the process ends here, and the main thread stays out of the console.
  EnterCriticalSection(&lock_);
  if (!ended_) {
    restore();
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
      // The prompt on a fresh line below the guide, the console scrolling when it must.
      if (fits()) {
        SetConsoleCursorPosition(out_, {win_.left, static_cast<SHORT>(win_.top + kRows - 1)});
      }
      DWORD written = 0;
      WriteConsoleW(out_, L"\r\n", 2, &written, nullptr);
    }
  }
  ExitProcess(STATUS_CONTROL_C_EXIT);
}

// The console's input can no longer be read: the console went away, or our handle on it was
// closed from outside. In the second case the console is still there for the shell, in the
// modes we set: they go back through a handle opened afresh (never the lost one, whose value
// may by now name something else). Then the end, without spinning.
void WinConsole::end_lost() {
  Guard g(lock_);
  const HANDLE fresh = open_console_input();
  if (fresh != INVALID_HANDLE_VALUE) in_ = fresh;
  restore();
  ended_ = true;
  ExitProcess(1);
}

}  // namespace

Host* open_host() {
  std::string error;
  if (!g_console.open(error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return nullptr;
  }
  g_open = true;
  return &g_console;
}

void close_host(const Screen& last) {
  if (!g_open) return;
  g_console.close(last);
  g_open = false;
}

}  // namespace con
