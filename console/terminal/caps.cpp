#include "console/terminal/caps.h"

#include <term.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

// term.h defines every capability name as a macro; the names here are terminfo's own strings.
#undef lines
#undef columns
#undef clear_screen

namespace con {
namespace {

// terminfo's names for the capabilities, in the order of Cap.
// clang-format off
constexpr const char* kCapNames[] = {
    "clear", "el", "ech", "ich", "ich1",
    "cup", "hpa", "vpa", "cuf", "cub", "cuu", "cud", "cuf1", "cub1", "cuu1", "cud1", "cr",
    "csr", "ind", "ri", "indn", "rin", "il", "il1", "dl", "dl1",
    "sgr0", "op", "setaf", "setab", "rev", "blink", "bold",
    "bel", "home", "ed"};
// clang-format on
static_assert(std::size(kCapNames) == kCapCount);

// The capabilities the mirror expands with numbers; every other one it sends as it stands.
constexpr Cap kNumeric[] = {Cap::ech, Cap::ich, Cap::cup,   Cap::hpa,  Cap::vpa,  Cap::cuf,
                            Cap::cub, Cap::cuu, Cap::cud,   Cap::csr,  Cap::indn, Cap::rin,
                            Cap::il,  Cap::dl,  Cap::setaf, Cap::setab};

// The pen's capabilities, of no use without a way to reset the pen afterwards.
constexpr Cap kPen[] = {Cap::op, Cap::setaf, Cap::setab, Cap::rev, Cap::blink, Cap::bold};

std::string read_str(const char* name) {
  char* s = tigetstr(name);
  if (s == nullptr || s == reinterpret_cast<char*>(-1)) return {};
  std::string out;
  // Padding ($<5>) is for hardware terminals on slow lines; every terminal this runs on today
  // is an emulator, so the delays are dropped rather than sent as NULs.
  for (const char* p = s; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* end = std::strchr(p, '>');
      if (end != nullptr) {
        p = end;
        continue;
      }
    }
    out += *p;
  }
  return out;
}

// A %s or %l in a string given numbers makes the terminfo library read a number as a pointer
// (a crash, or memory sent to the terminal); such an entry is broken or hostile.
bool takes_string_parameter(const std::string& s) {
  for (std::size_t i = 0; i + 1 < s.size(); ++i) {
    if (s[i] != '%') continue;
    std::size_t j = i + 1;
    if (s[j] == '%') {
      i = j;
      continue;
    }
    // %[[:]flags][width[.precision]]conversion
    if (s[j] == ':') ++j;
    while (j < s.size() && (std::strchr("-+# .", s[j]) != nullptr || (s[j] >= '0' && s[j] <= '9')))
      ++j;
    if (j < s.size() && (s[j] == 's' || s[j] == 'l')) return true;
    i = j;
  }
  return false;
}

std::string quoted(const char* term) {
  return std::string("'") + term + "'";
}

}  // namespace

bool describe_terminal(Caps& caps, std::string& error) {
  const char* term = std::getenv("TERM");
  if (term == nullptr || *term == '\0') {
    error =
        "tumbledoc: TERM is not set, so the terminal's type is unknown; set it to your "
        "terminal's name (for example TERM=xterm-256color) and start again";
    return false;
  }
  int err = 0;
  // setupterm() reports through err instead of printing when given a place for it.
  if (setupterm(term, STDOUT_FILENO, &err) != 0) {
    if (err == -1) {
      error = "tumbledoc: no terminfo database was found; install ncurses-base";
    } else if (err == 1) {
      // The library reports a generic entry that can address the cursor this way too.
      error = "tumbledoc: the terminal type " + quoted(term) +
              " is a hardcopy terminal (a printer) or a generic type, neither of which can show "
              "a full screen; set TERM to your terminal's name (for example TERM=xterm-256color)";
    } else {
      // The library does not tell a missing entry from a generic one (such as 'unknown').
      error = "tumbledoc: the terminal type " + quoted(term) +
              " is not in the terminfo database, or its entry describes no real terminal; set "
              "TERM to your terminal's name (for example TERM=xterm-256color), or install its "
              "entry (Debian: ncurses-term)";
    }
    return false;
  }
  Caps c;
  c.colors = std::max(0, tigetnum("colors"));
  c.bce = tigetflag("bce") > 0;
  c.am = tigetflag("am") > 0;
  c.xenl = tigetflag("xenl") > 0;
  for (std::size_t i = 0; i < kCapCount; ++i) c.str[i] = read_str(kCapNames[i]);
  for (std::size_t i = 0; i < kCapCount; ++i) {
    std::string& str = c.str[i];
    if (str.find('%') == std::string::npos) continue;
    if (takes_string_parameter(str)) {
      str.clear();
    } else if (std::find(std::begin(kNumeric), std::end(kNumeric), static_cast<Cap>(i)) ==
               std::end(kNumeric)) {
      str = expand(str, 0);  // a few entries write even their plain strings in the language
    }
  }
  // Without sgr0 a pen once set could not be put back for the shell: the frame goes without.
  if (c[Cap::sgr0].empty()) {
    for (Cap p : kPen) c[p].clear();
    c.colors = 0;
  }
  if (c[Cap::clear].empty() && !c[Cap::ed].empty()) {
    const std::string home = !c[Cap::home].empty() ? c[Cap::home] : expand(c[Cap::cup], 0, 0);
    if (!home.empty()) c[Cap::clear] = home + c[Cap::ed];
  }
  const bool cannot_move = c[Cap::cup].empty() || tigetflag("hc") > 0 || tigetflag("gn") > 0;
  if (cannot_move || c[Cap::clear].empty()) {
    error = "tumbledoc: the terminal type " + quoted(term) + " cannot " +
            (cannot_move ? "move the cursor" : "clear its screen") +
            ", which a full-screen reader needs; run it in a terminal such as xterm, or set TERM "
            "to the terminal's real name";
    return false;
  }
  caps = std::move(c);
  return true;
}

namespace {

void put_decimal(std::string& out, int v) {
  char digits[12];
  int n = 0;
  const bool negative = v < 0;
  unsigned u = negative ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v);
  do {
    digits[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  if (negative) out += '-';
  while (n > 0) out += digits[--n];
}

// The form nearly every cursor move, region and count takes: text, %i, and %p1%d or %p2%d.
// False (and `out` unusable) for anything else, which goes to the terminfo library.
bool expand_plain(const std::string& s, int a, int b, std::string& out) {
  bool incremented = false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') {
      out += s[i];
      continue;
    }
    if (i + 1 >= s.size()) return false;
    const char c = s[++i];
    if (c == '%') {
      out += '%';
    } else if (c == 'i' && !incremented) {
      incremented = true;
      ++a;
      ++b;
    } else if (c == 'p' && i + 3 < s.size() && (s[i + 1] == '1' || s[i + 1] == '2') &&
               s[i + 2] == '%' && s[i + 3] == 'd') {
      put_decimal(out, s[i + 1] == '1' ? a : b);
      i += 3;
    } else {
      return false;
    }
  }
  return true;
}

}  // namespace

std::string expand(const std::string& s, int a, int b) {
  if (s.find('%') == std::string::npos) return s;
  std::string out;
  if (expand_plain(s, a, b, out)) return out;
  // Parameters past the two given are read as zeros, never as whatever the stack holds.
  const char* t = tiparm(s.c_str(), a, b, 0, 0, 0, 0, 0, 0, 0);
  return t != nullptr ? t : "";
}

}  // namespace con
