// The screen model the console operations act on, for those that read it as a whole: a back
// end's ending, and the checks of the tests and the fuzzer.
#pragma once

#include "console/screen.h"

namespace con {

const Screen& screen();

}  // namespace con
