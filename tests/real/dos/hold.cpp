// HOLD.COM: waits for one key (int 16h AH=00h) and shows nothing, so that the screen a program
// left stays to be read until the test lets the session end.
#include "console/dos/interrupt.h"

int main() {
  dos::Regs r;
  dos::call<0x16>(r);
  return 0;
}
