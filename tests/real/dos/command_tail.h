// The words of a DOS program's command line, from its program segment prefix.
#pragma once

extern "C" const unsigned char __command_tail[128];  // length, then the text (console/dos/com.ld)

// Calls `each(word, length)` for every word the line holds, separated by blanks.
template <typename Each>
void for_each_word(Each each) {
  const int length = __command_tail[0] < 127 ? __command_tail[0] : 127;
  const char* text = reinterpret_cast<const char*>(__command_tail + 1);
  for (int i = 0; i < length;) {
    while (i < length && (text[i] == ' ' || text[i] == '\t')) ++i;
    const int start = i;
    while (i < length && text[i] != ' ' && text[i] != '\t') ++i;
    if (i > start) each(text + start, i - start);
  }
}
