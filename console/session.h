// The program's way in and out of the console: opening takes the back end's screen and keyboard
// over and attaches them to the console operations; closing gives them back as they were.
#pragma once

namespace con {

// The status to end with when the console cannot be opened.
inline constexpr int kOpenFailedStatus = 2;

// On failure the back end has written one line to stderr, the device is untouched, and the
// result is kOpenFailedStatus; 0 otherwise.
int open_console();
// The closing screen sent, every mode put back, the host let go.
void close_console();

// The console open for a scope; status() is open_console()'s.
class Session {
 public:
  Session() : status_(open_console()) {}
  ~Session() {
    if (status_ == 0) close_console();
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  int status() const { return status_; }

 private:
  int status_;
};

}  // namespace con
