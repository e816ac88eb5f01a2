// The console's host side: where keys and time come from and where the screen goes. On a real
// terminal that is the terminal itself (console/terminal/terminal.h), on Windows its console
// (console/windows/wincon.cpp), under DOS the PC's own screen and keyboard
// (console/dos/dos_host.h); the tests put a script in its place.
// The console operations see only this interface, attached when the console is opened.
#pragma once

#include "console/screen.h"

namespace con {

class Host {
 public:
  virtual ~Host() = default;

  // A key byte is decoded and waiting.
  virtual bool ready() const = 0;
  // The start of a key is still being told apart (a lone ESC, or the first bytes of a
  // sequence): the byte it becomes is waiting, only not yet known.
  virtual bool undecided() const = 0;
  // The next decoded byte; precondition: ready().
  virtual unsigned char pop() = 0;
  // Reads from the device what input is already there to be had cheaply; never blocks.
  virtual void read_waiting_input() = 0;
  // The program is about to wait: brings the device to `model`, then sleeps until a key may be
  // waiting, the decision on an undecided key is due, or a signal came, and reads what came.
  // A host may end the program here, or stop it (Ctrl-Z), as the signals that came ask.
  virtual void show_and_wait(const Screen& model) = 0;

  // The model moved lines (rows `row`..win.bottom shifted by one, `count` times, bringing in
  // blanks in `blank`) or rang the bell: a mirror of it can repeat that.
  virtual void lines_moved(bool /*insert*/, int /*row*/, int /*count*/, const Rect& /*win*/,
                           Attr /*blank*/) {}
  virtual void bell() {}
};

// Runs the console operations on a fresh model with keys from `host`, until detach().
void attach(Host& host);
void detach();

}  // namespace con
