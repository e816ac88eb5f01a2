// What `tumbledoc.exe | more`, then q, does to the program: its standard output a Windows pipe
// whose reading end is closed once the first bytes have come (a write then fails with "the
// pipe is being closed", where a Unix pipe under Wine says "broken pipe"). Its standard error
// stays this program's. Prints "rc=0xHEX", the program's exit status, or "rc=none" when it
// had not ended within the time a write needs to fail; then the status is 1.
// Usage: closed_pipe PROGRAM
#include <windows.h>

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: closed_pipe PROGRAM\n");
    return 2;
  }
  constexpr DWORD kFirstBytes = 1000, kEndWithinMs = 10000;
  SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherited, 0)) return 2;
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);

  std::string cmd = std::string("\"") + argv[1] + "\"";
  STARTUPINFOA si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = write_end;
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  if (!CreateProcessA(nullptr, cmd.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    std::fprintf(stderr, "closed_pipe: cannot start %s (error %lu)\n", argv[1], GetLastError());
    return 2;
  }
  CloseHandle(write_end);  // the program's alone now

  char buf[kFirstBytes];
  DWORD got = 0, n = 0;
  while (got < kFirstBytes && ReadFile(read_end, buf, kFirstBytes - got, &n, nullptr) && n > 0) {
    got += n;
  }
  CloseHandle(read_end);

  if (WaitForSingleObject(pi.hProcess, kEndWithinMs) != WAIT_OBJECT_0) {
    TerminateProcess(pi.hProcess, 1);
    std::printf("rc=none\n");
    return 1;
  }
  DWORD rc = 0;
  GetExitCodeProcess(pi.hProcess, &rc);
  std::printf("rc=0x%lX\n", rc);
  return 0;
}
