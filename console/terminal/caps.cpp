#include "console/terminal/caps.h"

// curses.h for use_env() alone, which the terminal library has too.
#include <curses.h>
#include <term.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

// term.h defines every capability name as a macro; the names here are terminfo's own strings.
#undef lines
#undef columns
#undef clear_screen
#undef move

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

// terminfo's names for the keys' strings, the main keys before the keypad's.
struct KeyName {
  const char* name;
  pc::Nav key;
};
constexpr KeyName kKeyNames[] = {
    {"kcuu1", pc::Nav::kUp}, {"kcud1", pc::Nav::kDown}, {"kpp", pc::Nav::kPgUp},
    {"knp", pc::Nav::kPgDn}, {"khome", pc::Nav::kHome}, {"kend", pc::Nav::kEnd},
    {"ka1", pc::Nav::kHome}, {"ka3", pc::Nav::kPgUp},   {"kc1", pc::Nav::kEnd},
    {"kc3", pc::Nav::kPgDn},
};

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

// The terminfo database keeps each entry in a file of the entry's name.
constexpr std::size_t kLongestTermName = NAME_MAX;

// A name an entry can have: no control character or space (which would also reach the
// terminal in the message), and no '/', which would make it a path.
bool plausible_name(std::string_view term) {
  for (const char ch : term) {
    const auto b = static_cast<unsigned char>(ch);
    if (b <= ' ' || b >= 0x7f || b == '/') return false;
  }
  return true;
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
  const std::string_view name(term);
  if (name.size() > kLongestTermName) {
    error = "tumbledoc: TERM is " + std::to_string(name.size()) +
            " characters long, too long to be a terminal type's name; set it to your "
            "terminal's name (for example TERM=xterm-256color) and start again";
    return false;
  }
  if (!plausible_name(name)) {
    error =
        "tumbledoc: TERM holds a control character, a space or a '/', which no terminal type's "
        "name has; set it to your terminal's name (for example TERM=xterm-256color) and start "
        "again";
    return false;
  }
  int err = 0;
  // The entry's own lines and cols, as it gives them: left alone, the library puts its guess of
  // the window's size in their place, and where neither the window nor the entry says, its own
  // 24x80.
  use_env(FALSE);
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
  c.lines = std::max(0, tigetnum("lines"));
  c.cols = std::max(0, tigetnum("cols"));
  c.bce = tigetflag("bce") > 0;
  c.am = tigetflag("am") > 0;
  c.xenl = tigetflag("xenl") > 0;
  for (std::size_t i = 0; i < kCapCount; ++i) c.str[i] = read_str(kCapNames[i]);
  for (const KeyName& k : kKeyNames) {
    std::string bytes = read_str(k.name);
    if (!bytes.empty()) c.keys.push_back({k.key, std::move(bytes)});
  }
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
