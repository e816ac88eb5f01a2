/*
 * Holds the one definition of last_top, zero until something assigns it.
 */
#include "document/document.h"

std::int16_t last_top = 0;
