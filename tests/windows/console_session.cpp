// What the Wine case's console runs, as a user's shell would run the reader: the program as a
// child in this same console, then what it left, in the files the real terminals' session.sh
// writes, so that the suite checks both alike. In DIR:
//   before, after  the console's modes and cursor around it: "in=HEX out=HEX cursor=SIZE,VISIBLE"
//   cursor         "ROW,COLUMN" where it left the cursor, in the window
//   ended          when it ended, in Unix milliseconds
//   rc             its exit status, "0xHEX"; written last, whole
// then prints "rc=0xHEX" where the cursor was left. While the program runs, a file DIR/size
// holding "COLUMNS LINES" makes the console's buffer and window that size (as a user resizing
// the window would), "COLUMNS LINES window" the window alone, within the buffer as it is (as
// the classic console's window made shorter, which tells the program nothing), and is then
// removed; a file DIR/close-input closes every console-input
// handle the program holds, from here, as another program with the right to could (the
// program's own standard input among them), then is removed, and DIR/closed tells how many
// were closed and when ("COUNT UNIX_MS").
// Usage: console_session DIR PROGRAM
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

std::string state(HANDLE in, HANDLE out) {
  DWORD in_mode = 0, out_mode = 0;
  CONSOLE_CURSOR_INFO ci{};
  GetConsoleMode(in, &in_mode);
  GetConsoleMode(out, &out_mode);
  GetConsoleCursorInfo(out, &ci);
  char buf[96];
  std::snprintf(buf, sizeof buf, "in=%lx out=%lx cursor=%lu,%d", in_mode, out_mode, ci.dwSize,
                ci.bVisible ? 1 : 0);
  return buf;
}

// Buffer and window to cols x lines, in the order the console allows: the window never larger
// than the buffer.
void resize(HANDLE out, SHORT cols, SHORT lines) {
  const SMALL_RECT win{0, 0, static_cast<SHORT>(cols - 1), static_cast<SHORT>(lines - 1)};
  CONSOLE_SCREEN_BUFFER_INFO bi{};
  GetConsoleScreenBufferInfo(out, &bi);
  if (cols <= bi.dwSize.X && lines <= bi.dwSize.Y) {
    SetConsoleWindowInfo(out, TRUE, &win);
    SetConsoleScreenBufferSize(out, {cols, lines});
  } else {
    SetConsoleScreenBufferSize(out, {cols, lines});
    SetConsoleWindowInfo(out, TRUE, &win);
  }
}

// Writes a file whole: a reader polling for it never sees it half written.
void write_file(const std::string& path, const std::string& text) {
  const std::string part = path + ".part";
  if (FILE* f = std::fopen(part.c_str(), "wb")) {
    std::fputs(text.c_str(), f);
    std::fclose(f);
    MoveFileExA(part.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
  }
}

unsigned long long unix_ms_now() {
  FILETIME ft;
  GetSystemTimeAsFileTime(&ft);
  const unsigned long long ticks =
      (static_cast<unsigned long long>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return (ticks - 116444736000000000ULL) / 10000;
}

// Closes, in the process, every handle that reads console input. Handles are multiples of 4;
// a process such as the reader holds a few dozen, so the first few thousand values hold them.
// The copies made to look at the other handles stay open until this program ends: Wine stops
// this process's console output when a copy of the program's console-output handle is closed.
int close_console_input(HANDLE process) {
  constexpr ULONG_PTR kHandleValues = 4096;
  int closed = 0;
  for (ULONG_PTR v = 4; v < kHandleValues; v += 4) {
    HANDLE theirs = reinterpret_cast<HANDLE>(v), ours = nullptr;
    if (!DuplicateHandle(process, theirs, GetCurrentProcess(), &ours, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
      continue;
    }
    DWORD waiting = 0;
    if (!GetNumberOfConsoleInputEvents(ours, &waiting)) continue;
    CloseHandle(ours);
    // Taken over from the program and closed here: the program's handle is gone.
    if (DuplicateHandle(process, theirs, GetCurrentProcess(), &ours, 0, FALSE,
                        DUPLICATE_SAME_ACCESS | DUPLICATE_CLOSE_SOURCE)) {
      CloseHandle(ours);
      ++closed;
    }
  }
  return closed;
}

// The child's break ends the child; this one stays to report.
BOOL WINAPI stay(DWORD) {
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: console_session DIR PROGRAM\n");
    return 2;
  }
  SetConsoleCtrlHandler(stay, TRUE);
  HANDLE in = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE,
                          FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  const std::string before = state(in, out);

  std::string cmd = std::string("\"") + argv[2] + "\"";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    std::fprintf(stderr, "console_session: cannot start %s (error %lu)\n", argv[2], GetLastError());
    return 2;
  }
  const std::string dir = argv[1];
  const std::string size_file = dir + "/size", close_file = dir + "/close-input";
  while (WaitForSingleObject(pi.hProcess, 20) == WAIT_TIMEOUT) {
    if (GetFileAttributesA(close_file.c_str()) != INVALID_FILE_ATTRIBUTES) {
      const unsigned long long at = unix_ms_now();
      const int closed = close_console_input(pi.hProcess);
      char line[48];
      std::snprintf(line, sizeof line, "%d %llu\n", closed, at);
      write_file(dir + "/closed", line);
      DeleteFileA(close_file.c_str());
    }
    int cols = 0, lines = 0;
    char what[8] = "";
    FILE* f = std::fopen(size_file.c_str(), "rb");
    if (f == nullptr) continue;
    const int fields = std::fscanf(f, "%d %d %7s", &cols, &lines, what);
    std::fclose(f);
    if (fields < 2) continue;  // not all written yet
    if (fields == 3 && std::string(what) == "window") {
      const SMALL_RECT win{0, 0, static_cast<SHORT>(cols - 1), static_cast<SHORT>(lines - 1)};
      SetConsoleWindowInfo(out, TRUE, &win);
    } else {
      resize(out, static_cast<SHORT>(cols), static_cast<SHORT>(lines));
    }
    DeleteFileA(size_file.c_str());
  }
  const unsigned long long unix_ms = unix_ms_now();
  DWORD rc = 0;
  GetExitCodeProcess(pi.hProcess, &rc);

  CONSOLE_SCREEN_BUFFER_INFO bi{};
  GetConsoleScreenBufferInfo(out, &bi);
  char line[96];
  write_file(dir + "/before", before + "\n");
  write_file(dir + "/after", state(in, out) + "\n");
  std::snprintf(line, sizeof line, "%d,%d\n", bi.dwCursorPosition.Y - bi.srWindow.Top + 1,
                bi.dwCursorPosition.X - bi.srWindow.Left + 1);
  write_file(dir + "/cursor", line);
  std::snprintf(line, sizeof line, "%llu\n", unix_ms);
  write_file(dir + "/ended", line);
  std::snprintf(line, sizeof line, "0x%lX\n", rc);
  write_file(dir + "/rc", line);
  char shown[32];
  const int n = std::snprintf(shown, sizeof shown, "rc=0x%lX", rc);
  DWORD written = 0;
  WriteConsoleA(out, shown, static_cast<DWORD>(n), &written, nullptr);
  return 0;
}
