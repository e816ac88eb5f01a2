// Runs a real program on a pseudo-terminal and feeds everything it writes into libvterm, so tests
// and the benchmark can look at the screen the way a user would: cells, colours and the cursor.
//
// Include as "tests/support/vtpty.h" and link the `vtpty` CMake target. The library has no
// GoogleTest dependency; failures to set things up are reported by exceptions.
//
// Every wait takes a timeout, so a misbehaving child cannot hang the caller. A PtyTerm is
// single-threaded: use one object from one thread.
#ifndef TESTS_SUPPORT_VTPTY_H_
#define TESTS_SUPPORT_VTPTY_H_

#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;
struct VTermState;

namespace vt {

// One cell of the emulated screen as the user sees it.
struct Cell {
  // UTF-8 of the cell's character; " " for a cell nothing was written to, "" for the right half
  // of a double-width character (whose attributes are then those of its left half).
  std::string text;
  // Palette index 0..255 (SGR 30..37 give 0..7, 90..97 give 8..15, 38;5;n gives n), -1 for
  // the terminal's default colour (never written, or reset with SGR 0/39/49), -2 for a direct
  // RGB colour (SGR 38;2;r;g;b), which has no palette index.
  int fg = -1, bg = -1;
  bool bold = false, blink = false, reverse = false, underline = false;
};

struct SpawnOptions {
  // Changes to the child's environment, which starts as a copy of ours: "NAME=value" sets,
  // "NAME" alone unsets. Nothing is set by default, so a test that depends on TERM, LINES or
  // COLUMNS (which terminfo programs prefer to the window size) should set or unset them here.
  std::vector<std::string> env;
  // The child's stdin comes from /dev/null instead of the terminal.
  bool stdin_devnull = false;
  // The child's stdout goes to a pipe the harness collects (see pipe_output()); stderr stays on
  // the terminal.
  bool stdout_pipe = false;
  // There is no job-control option: the child leads a process group whose parent (us) is in
  // another session, so the kernel discards a Ctrl-Z's SIGTSTP for it. To test stopping and
  // resuming, run the program under a shell with job control: sh -c 'set -m; prog; ...; fg'.
};

// Monotonic clock (CLOCK_MONOTONIC) in nanoseconds; the clock last_byte_ns() is measured on.
std::int64_t now_ns();

class PtyTerm {
 public:
  // An emulator of rows x cols cells (UTF-8 input), cursor visible, default colours. No child
  // runs until spawn().
  explicit PtyTerm(int rows = 25, int cols = 80);
  // Kills a child that has not been reaped yet (SIGKILL to its process group and to itself),
  // reaps it, kills every process left in its session (whatever group it moved to, also when
  // the child itself is gone) and closes every descriptor.
  ~PtyTerm();
  PtyTerm(const PtyTerm&) = delete;
  PtyTerm& operator=(const PtyTerm&) = delete;

  // Starts argv[0] (looked up in the child's PATH unless it contains '/') on a new pty of the
  // emulator's size. The slave becomes the child's controlling terminal (new session, the child
  // leads the foreground process group) and its fds 0, 1 and 2 unless redirected by opts. The
  // child gets no other descriptor, default signal dispositions and an empty signal mask; the
  // working directory is ours. The pty starts with the kernel's default line discipline
  // settings (canonical, echo, ONLCR). Throws std::system_error if the pty cannot be made or
  // the program cannot be executed, std::logic_error if a child was already spawned.
  void spawn(const std::vector<std::string>& argv, const SpawnOptions& opts = {});
  // The child's pid, -1 before spawn().
  pid_t pid() const { return pid_; }

  // Writes bytes to the terminal as if typed, all of them, reading and emulating the child's
  // output meanwhile so a child that echoes cannot block us. Bytes for a terminal that nobody
  // holds open any more are dropped. Throws std::runtime_error if the child does not take them
  // within timeout_ms, std::logic_error after close_master().
  void send(std::string_view bytes, int timeout_ms = 3000);
  // Feeds the child's output into the emulator until quiet_ms pass without a byte, timeout_ms
  // pass in all, or the output ends (every holder of the slave closed it). Returns the bytes
  // read.
  std::size_t pump(int quiet_ms = 60, int timeout_ms = 3000);
  // Feeds output until pred() holds (checked first and after every read). Returns false if
  // timeout_ms pass, or the output ends, with pred() still false.
  bool pump_until(const std::function<bool()>& pred, int timeout_ms = 3000);

  // Row `row` (0-based) as UTF-8, one character per cell (cells never written as spaces), so an
  // all-ASCII row has exactly cols() characters.
  std::string row_text(int row) const;
  // All rows joined with '\n' (no trailing newline).
  std::string screen_text() const;
  // The cell at row, col (0-based). Throws std::out_of_range outside the screen.
  Cell cell(int row, int col) const;
  // The cursor's position (0-based). After a write to the last column it stays on that column
  // until the next character wraps.
  int cursor_row() const;
  int cursor_col() const;
  // False after the child hid the cursor (DECTCEM, CSI ? 25 l).
  bool cursor_visible() const { return cursor_visible_; }
  // True while the child has the alternate screen on (as xterm's smcup/rmcup switch it).
  bool alt_screen() const { return alt_screen_; }
  int rows() const { return rows_; }
  int cols() const { return cols_; }

  // Makes the terminal take the kitty keyboard protocol's mode sequences as kitty does: CSI ? u
  // is answered with CSI ? flags u, and CSI = flags ; how u, CSI > flags u and CSI < n u set,
  // push and pop the flags, on a stack of their own for each of the two screens. Off by default,
  // as in xterm and libvterm, which answer nothing. Keys are still sent as given: a caller that
  // plays kitty sends them as the flags ask (Esc as CSI 27 u once bit 1 is set).
  void set_kitty_keyboard(bool on) { kitty_on_ = on; }
  // Off, the flags once pushed stay: pops and CSI = flags u are ignored, as vim's :terminal
  // ignores them.
  void set_kitty_pops(bool on) { kitty_pops_ = on; }
  // The kitty keyboard flags now in effect on the current screen; 0 when never set.
  int kitty_flags() const;
  // Off, the terminal answers no query at all (libvterm's replies to device attributes,
  // cursor reports and the like are dropped), as a terminal that never answers would.
  void set_answers(bool on) { answers_ = on; }

  // Resizes the emulator and sets the pty's window size (TIOCSWINSZ), upon which the kernel
  // sends SIGWINCH to the child's foreground process group if the size changed.
  void resize(int rows, int cols);
  // Waits for the child to exit, reading and emulating its output meanwhile (so a child blocked
  // on output can finish), then emulates what it left in the pty. Returns the raw wait status
  // (use WIFEXITED and friends), also on later calls; nullopt if the child is still running
  // after timeout_ms. Throws std::logic_error before spawn().
  std::optional<int> wait_exit(int timeout_ms);
  // The line discipline's current settings (echo, canonical mode, ...), as the child set them.
  // Throws std::system_error if there is no terminal.
  termios slave_termios() const;
  // Bytes typed that no reader of the terminal has taken yet (the line discipline's input queue),
  // looked up through a short-lived descriptor of the slave side. Throws std::system_error if
  // there is no terminal.
  std::size_t unread_input() const;
  // Feeds output until the child has taken every byte typed, looking again every millisecond.
  // Returns false if timeout_ms pass first.
  bool wait_input_taken(int timeout_ms = 3000);
  // Closes our side of the terminal: the child's session gets SIGHUP and reads give it EOF/EIO.
  // Output not yet read is lost; the screen stays as it was.
  void close_master();
  // The master side's descriptor (non-blocking), -1 before spawn() or after close_master().
  int master_fd() const { return master_; }

  // Bytes read from the terminal so far.
  std::uint64_t bytes_total() const { return bytes_total_; }
  // The raw bytes read from the terminal since the previous call.
  std::string take_output();
  // In stdout_pipe mode: reads the pipe until every writer closed it (or timeout_ms pass), then
  // returns what the child wrote there since the previous call. The pipe is also drained by
  // every other wait, so a child writing much cannot block on it.
  std::string pipe_output(int timeout_ms = 3000);
  // The monotonic time (now_ns()) at which the most recent byte was read from the terminal; 0
  // before the first byte.
  std::int64_t last_byte_ns() const { return last_byte_ns_; }

 private:
  friend struct VtermHooks;
  std::size_t step(int timeout_ms);
  void try_reap();
  void drain_now();
  void append_text(int row, int col, std::string& out) const;
  void feed(const char* data, std::size_t n);
  void kitty_sequence(char kind, const std::string& params);

  int rows_, cols_;
  VTerm* vt_ = nullptr;
  VTermScreen* screen_ = nullptr;
  VTermState* state_ = nullptr;
  bool cursor_visible_ = true;
  bool alt_screen_ = false;

  bool answers_ = true;
  bool kitty_on_ = false;
  bool kitty_pops_ = true;
  std::vector<int> kitty_stack_[2];  // main and alternate screen; the back is in effect
  int kitty_scan_ = 0;               // 0 text, 1 after ESC, 2 after CSI, 3 in a kitty sequence
  char kitty_kind_ = 0;
  std::string kitty_params_;

  pid_t pid_ = -1;
  std::optional<int> status_;
  int master_ = -1;
  int pipe_ = -1;
  int pidfd_ = -1;
  bool master_eof_ = false;

  std::string to_child_;  // typed bytes and the emulator's answers, in order, not yet written
  std::string output_;
  std::string piped_;
  std::uint64_t bytes_total_ = 0;
  std::int64_t last_byte_ns_ = 0;
};

}  // namespace vt

#endif  // TESTS_SUPPORT_VTPTY_H_
