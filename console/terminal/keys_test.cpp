#include "console/terminal/keys.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace con {
namespace {

using Bytes = std::vector<int>;

std::vector<unsigned char> as_bytes(std::string_view s) {
  return {s.begin(), s.end()};
}

Bytes drain(KeyDecoder& d) {
  Bytes out;
  while (d.ready()) out.push_back(d.pop());
  return out;
}

// Feeds `in` at once and then lets the timeout pass, so a trailing Esc or unfinished sequence
// is resolved too.
Bytes decode(std::string_view in, bool kitty = false) {
  KeyDecoder d;
  d.set_kitty_keys(kitty);
  const auto b = as_bytes(in);
  d.feed(b.data(), b.size(), 1000);
  d.tick(1000 + KeyDecoder::kDefaultEscWaitMs);
  return drain(d);
}

std::string shown(std::string_view s) {
  std::string r;
  for (unsigned char c : s) {
    if (c == 0x1B) {
      r += "ESC ";
    } else if (c >= 0x21 && c < 0x7F) {
      r += static_cast<char>(c);
      r += ' ';
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      r += "\\x";
      r += kHex[c >> 4];
      r += kHex[c & 15];
      r += ' ';
    }
  }
  return r;
}

std::string nul(std::string_view before, std::string_view after) {
  std::string s(before);
  s += '\0';
  s += after;
  return s;
}

struct Case {
  std::string in;
  Bytes out;
};

// clang-format off
const std::vector<Case> kCases = {
    // Plain bytes.
    {"a", {'a'}}, {" ~", {' ', '~'}}, {"Zz09", {'Z', 'z', '0', '9'}},
    {"\r", {13}}, {"\n", {13}}, {"\x7f", {8}}, {"\b", {8}}, {"\t", {9}},
    {"\x01\x03\x1a", {1, 3, 26}}, {"\x1c\x1d\x1e\x1f", {28, 29, 30, 31}},
    {nul("", ""), {0, 3}}, {nul("", "H"), {0, 3, 'H'}}, {nul("", nul("", "")), {0, 3, 0, 3}},
    {"\033", {27}},

    // xterm, normal and application cursor mode; VT100.
    {"\033[A", {0, 72}}, {"\033[B", {0, 80}}, {"\033[C", {0, 77}}, {"\033[D", {0, 75}},
    {"\033[H", {0, 71}}, {"\033[F", {0, 79}},
    {"\033OA", {0, 72}}, {"\033OB", {0, 80}}, {"\033OC", {0, 77}}, {"\033OD", {0, 75}},
    {"\033OH", {0, 71}}, {"\033OF", {0, 79}},
    // VT220, Linux console, screen, tmux.
    {"\033[1~", {0, 71}}, {"\033[2~", {0, 82}}, {"\033[3~", {0, 83}}, {"\033[4~", {0, 79}},
    {"\033[5~", {0, 73}}, {"\033[6~", {0, 81}},
    // rxvt: Home and End numbered 7 and 8; '$' Shift, '^' Ctrl, '@' Ctrl-Shift; SS3 a..d Ctrl.
    {"\033[7~", {0, 71}}, {"\033[8~", {0, 79}},
    {"\033[a", {0, 72}}, {"\033[b", {0, 80}}, {"\033[c", {0, 77}}, {"\033[d", {0, 75}},
    {"\033[5$", {0, 73}}, {"\033[6$", {0, 81}}, {"\033[7$", {0, 71}}, {"\033[8$", {0, 79}},
    {"\033[2$", {0, 82}}, {"\033[3$", {0, 83}},
    {"\033Oa", {0, 141}}, {"\033Ob", {0, 145}}, {"\033Oc", {0, 116}}, {"\033Od", {0, 115}},
    {"\033[5^", {0, 132}}, {"\033[6^", {0, 118}}, {"\033[7^", {0, 119}}, {"\033[8^", {0, 117}},
    {"\033[2^", {0, 146}}, {"\033[3^", {0, 147}}, {"\033[5@", {0, 132}},
    // rxvt's Alt: ESC in front of the key's sequence.
    {"\033\033[A", {0, 152}}, {"\033\033[6~", {0, 161}}, {"\033\033OP", {0, 104}},
    {"\033\033[1;5A", {0, 141}},

    // xterm modifiers: Shift is the key itself, Ctrl wins over Alt, Meta is Alt.
    {"\033[1;2A", {0, 72}}, {"\033[1;2B", {0, 80}}, {"\033[1;2H", {0, 71}},
    {"\033[5;2~", {0, 73}}, {"\033[6;2~", {0, 81}},
    {"\033[1;5A", {0, 141}}, {"\033[1;5B", {0, 145}}, {"\033[1;5D", {0, 115}},
    {"\033[1;5C", {0, 116}}, {"\033[1;5H", {0, 119}}, {"\033[1;5F", {0, 117}},
    {"\033[5;5~", {0, 132}}, {"\033[6;5~", {0, 118}}, {"\033[2;5~", {0, 146}},
    {"\033[3;5~", {0, 147}},
    {"\033[1;3A", {0, 152}}, {"\033[1;3B", {0, 160}}, {"\033[1;3D", {0, 155}},
    {"\033[1;3C", {0, 157}}, {"\033[1;3H", {0, 151}}, {"\033[1;3F", {0, 159}},
    {"\033[5;3~", {0, 153}}, {"\033[6;3~", {0, 161}}, {"\033[2;3~", {0, 162}},
    {"\033[3;3~", {0, 163}},
    {"\033[1;7A", {0, 141}}, {"\033[1;9A", {0, 152}}, {"\033[1;6B", {0, 145}},
    {"\033O5A", {0, 141}}, {"\033[5A", {0, 141}}, {"\033[;5A", {0, 141}},

    // Function keys.
    {"\033OP", {0, 59}}, {"\033OQ", {0, 60}}, {"\033OR", {0, 61}}, {"\033OS", {0, 62}},
    {"\033[11~", {0, 59}}, {"\033[12~", {0, 60}}, {"\033[13~", {0, 61}}, {"\033[14~", {0, 62}},
    {"\033[15~", {0, 63}}, {"\033[17~", {0, 64}}, {"\033[18~", {0, 65}}, {"\033[19~", {0, 66}},
    {"\033[20~", {0, 67}}, {"\033[21~", {0, 68}}, {"\033[23~", {0, 133}}, {"\033[24~", {0, 134}},
    {"\033[1;2P", {0, 84}}, {"\033[1;2S", {0, 87}}, {"\033[15;2~", {0, 88}},
    {"\033[21;2~", {0, 93}}, {"\033[23;2~", {0, 135}}, {"\033[24;2~", {0, 136}},
    {"\033[1;5P", {0, 94}}, {"\033[17;5~", {0, 99}}, {"\033[21;5~", {0, 103}},
    {"\033[23;5~", {0, 137}}, {"\033[24;5~", {0, 138}},
    {"\033[1;3Q", {0, 105}}, {"\033[21;3~", {0, 113}}, {"\033[23;3~", {0, 139}},
    {"\033[24;3~", {0, 140}}, {"\033O2P", {0, 84}}, {"\033O5S", {0, 97}},
    {"\033[[A", {0, 59}}, {"\033[[B", {0, 60}}, {"\033[[C", {0, 61}}, {"\033[[D", {0, 62}},
    {"\033[[E", {0, 63}}, {"\033[[Z", {}}, {"\033[[\033[A", {0, 72}},
    {"\033[1[x", {'x'}},
    // rxvt: Shift-F3..F10 as 25..34, Shift-F11/F12 with '$', Ctrl with '^'.
    {"\033[25~", {0, 86}}, {"\033[26~", {0, 87}}, {"\033[28~", {0, 88}}, {"\033[29~", {0, 89}},
    {"\033[31~", {0, 90}}, {"\033[34~", {0, 93}}, {"\033[23$", {0, 135}},
    {"\033[24$", {0, 136}}, {"\033[11^", {0, 94}}, {"\033[24^", {0, 138}},
    {"\033[25^", {0, 96}},

    {"\033[Z", {0, 15}}, {"\033[1;2Z", {0, 15}}, {"\033[1;5Z", {}},

    // Alt: ESC and a key.
    {"\033a", {0, 30}}, {"\033A", {0, 30}}, {"\033q", {0, 16}}, {"\033w", {0, 17}},
    {"\033e", {0, 18}}, {"\033r", {0, 19}}, {"\033t", {0, 20}}, {"\033y", {0, 21}},
    {"\033u", {0, 22}}, {"\033i", {0, 23}}, {"\033o", {0, 24}}, {"\033p", {0, 25}}, {"\033s", {0, 31}},
    {"\033d", {0, 32}}, {"\033f", {0, 33}}, {"\033g", {0, 34}}, {"\033h", {0, 35}},
    {"\033j", {0, 36}}, {"\033k", {0, 37}}, {"\033l", {0, 38}}, {"\033z", {0, 44}},
    {"\033x", {0, 45}}, {"\033c", {0, 46}}, {"\033v", {0, 47}}, {"\033b", {0, 48}},
    {"\033n", {0, 49}}, {"\033M", {0, 50}},
    {"\0331", {0, 120}}, {"\0339", {0, 128}}, {"\0330", {0, 129}}, {"\033-", {0, 130}},
    {"\033=", {0, 131}}, {"\033\x7f", {0, 14}}, {"\033\b", {0, 14}}, {"\033\r", {0, 28}},
    {"\033\n", {0, 28}}, {"\033,", {}}, {"\033\t", {}}, {"\033 ", {}}, {nul("\033", ""), {}},
    {"\033\x18" "a", {'a'}},
    // ESC and an introducer letter, then silence: Alt with that letter.
    {"\033O", {0, 24}}, {"\033P", {0, 25}}, {"\033X", {0, 45}}, {"\033[", {}}, {"\033]", {}},
    // ESC ESC: Alt-Esc is Esc; before anything but a sequence the first ESC is a key.
    {"\033\033", {27}}, {"\033\033a", {27, 0, 30}}, {"\033\033\033", {27, 27}},
    {"\033\033\033[B", {27, 0, 160}}, {"\033\033O", {27, 0, 24}}, {"\033\033[", {27}},

    // Swallowed whole: unknown and malformed CSI.
    {"\033[E", {}}, {"\033[G", {}}, {"\033[99~", {}}, {"\033[200~x\033[201~", {'x'}},
    {"\033[1;2;3A", {}}, {"\033[2;1A", {}}, {"\033[1;17A", {}}, {"\033[1:5A", {}},
    {"\033[>1;5A", {}}, {"\033[2 q", {}}, {"\033[1 ;A", {}}, {"\033[1;5\x80" "A", {}},
    {"\033[4294967301~", {}}, {"\033[5~~", {0, 73, '~'}}, {"\033[27;5;9~", {}}, {"\033[9u", {}},
    // C0 inside: dropped; CAN and SUB cancel; ESC starts afresh.
    {"\033[1;\r5A", {0, 141}}, {nul("\033[1", ";5A"), {0, 141}}, {"\033[5\x7f~", {0, 73}},
    {"\033[5\x18~", {'~'}}, {"\033[5\x1a~", {'~'}}, {"\033[5\033[B", {0, 80}},
    {"\033O\033OA", {0, 72}}, {"\033O\x18" "A", {'A'}},
    // Replies to queries, mouse and focus reports.
    {"\033[?1;2c", {}}, {"\033[>41;380;0c", {}}, {"\033[12;40R", {}}, {"\033[1;2R", {}},
    {"\033[?1;2$y", {}}, {"\033[1;2$y", {}}, {"\033[?2004;1$y", {}},
    {"\033[<0;10;5M", {}}, {"\033[<0;10;5m", {}}, {"\033[32;10;5M", {}},
    {"\033[M !\"", {}}, {"\033[M\xe0\xff\x80", {}}, {"\033[MA[Bq", {'q'}},
    {"\033[I", {}}, {"\033[O", {}},
    // PuTTY's rxvt mode: End as SS3 w.
    {"\033Ow", {0, 79}}, {"\033\033Ow", {0, 159}}, {"\033O5w", {}},
    // SS3 forms without a key: keypad application mode, unknown finals.
    {"\033OM", {}}, {"\033Oj", {}}, {"\033OE", {}}, {"\033O1;2P", {0, 84}}, {"\033O1;2;3P", {}},
    // Strings: OSC ends with BEL or ST; DCS, SOS, PM and APC with ST.
    {"\033]0;title\x07", {}}, {"\033]0;title\033\\", {}}, {"\033]0;title\x9c", {}},
    {"\033]11;rgb:0000/0000/0000\033\\q", {'q'}}, {"\033]0;\xc5\x9c\x07q", {'q'}},
    {"\033]0;ab\xe2\x82\x9cz\033\\q", {'q'}}, {"\033]0;a\x18q", {'q'}},
    {"\033P1$r0m\033\\", {}}, {"\033P>|term(1)\033\\", {}}, {"\033Pab\x07q\033\\", {}},
    {"\033Xab\033\\", {}}, {"\033^ab\033\\", {}}, {"\033_ab\033\\", {}},
    {"\033]0;ab\033[A", {0, 72}}, {"\033\033]0;t\033[A", {0, 72}}, {"\033Pab\033\033OB", {0, 160}},
    // 8-bit controls with their sequences.
    {"\x9b" "A", {}}, {"\x9b" "1;5A", {}}, {"\x9b" "5~", {}}, {"\x8f" "P", {}},
    {"\x9b" "M" "abc", {}}, {"\x9b" "[" "A", {}}, {"\x9d" "0;t\x07", {}}, {"\x9d" "0;t\x9c", {}},
    {"\x90" "ab\x9c", {}}, {"\x98" "ab\x9c", {}}, {"\x9e" "ab\x9c", {}}, {"\x9f" "ab\x9c", {}},
    {"\x85\x9c\x84" "z", {'z'}}, {"\033\x9b" "A", {}},
    // Non-ASCII: valid UTF-8 whole, invalid bytes singly; nothing surfaces.
    {"\xc3\xa9", {}}, {"\xe2\x82\xac", {}}, {"\xf0\x9f\x98\x80", {}}, {"\xc4\x9b" "A", {'A'}},
    {"\033\xc3\xa9", {}}, {"\xc3" "a", {'a'}}, {"\xe2\x82" "x", {'x'}}, {"\x80\xbf", {}},
    {"\xff\xfe\xf8", {}}, {"\xc0\xaf", {}}, {"\xed\xa0\x80", {}}, {"\xe2\033[A", {0, 72}},
};
// clang-format on

TEST(KeyDecoder, DecodesTable) {
  for (const Case& c : kCases) EXPECT_EQ(decode(c.in), c.out) << "input: " << shown(c.in);
}

TEST(KeyDecoder, ScanCodeIsWaitingWhenZeroIsPopped) {
  KeyDecoder d;
  const auto b = as_bytes("\033[6~x");
  d.feed(b.data(), b.size(), 0);
  EXPECT_EQ(d.queued(), 3u);
  EXPECT_EQ(d.pop(), 0);
  ASSERT_TRUE(d.ready());
  EXPECT_EQ(d.pop(), 81);
  EXPECT_EQ(d.pop(), 'x');
  EXPECT_FALSE(d.ready());
}

TEST(KeyDecoder, OverlongSequencesStayBoundedAndEnd) {
  std::string csi = "\033[";
  for (int i = 0; i < 100000; ++i) csi += "1;";
  EXPECT_EQ(decode(csi + "A" + "q"), Bytes{'q'});
  // Still one sequence, even though a prefix of it is a valid key.
  // The parameters kept of an over-long one must not pass for the whole.
  EXPECT_EQ(decode("\033[" + std::string(20, '0') + "1;5A"), Bytes{});
  EXPECT_EQ(decode("\033O" + std::string(1000, '5') + "Aq"), Bytes{'q'});
  EXPECT_EQ(decode("\033]" + std::string(100000, 'x') + "\a" + "q"), Bytes{'q'});
  EXPECT_EQ(decode("\033[" + std::string(10000, ' ') + "~q"), Bytes{'q'});
}

// kitty's keyboard protocol with the disambiguate flag: every key comes out as the PC code its
// legacy form gives.
// clang-format off
const std::vector<Case> kKittyCases = {
    // Esc at once, whatever the modifiers; Enter, Tab and Backspace in their CSI u forms.
    {"\033[27u", {27}}, {"\033[27;3u", {27}}, {"\033[27;5u", {27}}, {"\033[27;129u", {27}},
    {"\033\033[27u", {27}},
    {"\033[13u", {13}}, {"\033[13;5u", {13}}, {"\033[13;3u", {0, 28}}, {"\033[13;2u", {13}},
    {"\033[9u", {9}}, {"\033[9;5u", {9}}, {"\033[9;2u", {0, 15}}, {"\033[9;6u", {0, 15}},
    {"\033[9;3u", {}}, {"\033[9;4u", {}},
    {"\033[127u", {8}}, {"\033[127;5u", {8}}, {"\033[127;3u", {0, 14}}, {"\033[127;7u", {0, 14}},
    // Alt and Ctrl with a letter, digit or sign.
    {"\033[120;3u", {0, 45}}, {"\033[97;3u", {0, 30}}, {"\033[97;4u", {0, 30}},
    {"\033[109;3u", {0, 50}}, {"\033[49;3u", {0, 120}}, {"\033[57;3u", {0, 128}},
    {"\033[48;3u", {0, 129}}, {"\033[45;3u", {0, 130}}, {"\033[61;3u", {0, 131}},
    {"\033[32;3u", {}}, {"\033[44;3u", {}}, {"\033[91;3u", {}}, {"\033[97;9u", {0, 30}},
    {"\033[97;5u", {1}}, {"\033[97;6u", {1}}, {"\033[100;5u", {4}}, {"\033[121;5u", {25}},
    {"\033[105;5u", {9}}, {"\033[109;5u", {13}}, {"\033[106;5u", {13}}, {"\033[104;5u", {8}},
    {"\033[32;5u", {0, 3}}, {"\033[50;5u", {0, 3}}, {"\033[64;5u", {0, 3}}, {"\033[91;5u", {27}},
    {"\033[51;5u", {27}}, {"\033[93;5u", {29}}, {"\033[54;5u", {30}}, {"\033[47;5u", {31}},
    {"\033[56;5u", {8}}, {"\033[49;5u", {'1'}}, {"\033[59;5u", {';'}},
    {"\033[104;7u", {0, 14}}, {"\033[97;7u", {}}, {"\033[91;7u", {27}}, {"\033[32;7u", {}},
    {"\033[97u", {'a'}}, {"\033[97;2u", {'A'}}, {"\033[97;17u", {}}, {"\033[97;33u", {}},
    // Caps Lock and Num Lock change nothing.
    {"\033[97;69u", {1}}, {"\033[120;131u", {0, 45}}, {"\033[120;195u", {0, 45}},
    {"\033[13;67u", {0, 28}}, {"\033[97;257u", {}},
    // Sub-fields and the text field are read past; a release is no key.
    {"\033[97:65;4u", {0, 30}}, {"\033[97::97;5u", {1}}, {"\033[97;5:1u", {1}},
    {"\033[97;5:2u", {1}}, {"\033[97;5:3u", {}}, {"\033[97;1:3u", {}}, {"\033[97;;97u", {'a'}},
    {"\033[0;;229u", {}}, {"\033[97;5;97;1u", {}}, {"\033[97;5?u", {}}, {"\033[u", {}},
    {"\033[;5u", {}}, {"\033[97 u", {}},
    // The keypad's own codes are the same keys.
    {"\033[57399u", {'0'}}, {"\033[57400u", {'1'}}, {"\033[57408u", {'9'}}, {"\033[57409u", {'.'}},
    {"\033[57410u", {'/'}}, {"\033[57411u", {'*'}}, {"\033[57412u", {'-'}}, {"\033[57413u", {'+'}},
    {"\033[57414u", {13}}, {"\033[57415u", {'='}}, {"\033[57416u", {','}},
    {"\033[57417u", {0, 75}}, {"\033[57418u", {0, 77}}, {"\033[57419u", {0, 72}},
    {"\033[57420u", {0, 80}}, {"\033[57421u", {0, 73}}, {"\033[57422u", {0, 81}},
    {"\033[57423u", {0, 71}}, {"\033[57424u", {0, 79}}, {"\033[57425u", {0, 82}},
    {"\033[57426u", {0, 83}}, {"\033[57427u", {}}, {"\033[57427~", {}}, {"\033[57427;5u", {}},
    {"\033[57419;5u", {0, 141}}, {"\033[57422;3u", {0, 161}}, {"\033[57423;2u", {0, 71}},
    {"\033[57419;129u", {0, 72}}, {"\033[57414;3u", {0, 28}}, {"\033[57399;3u", {0, 129}},
    {"\033[57407;5u", {'8'}}, {"\033\033[57420u", {0, 160}},
    // Legacy forms, also with the lock bits.
    {"\033[A", {0, 72}}, {"\033[1;5A", {0, 141}}, {"\033[1;65A", {0, 72}}, {"\033[1;69A", {0, 141}},
    {"\033[1;193B", {0, 80}}, {"\033[5;131~", {0, 153}}, {"\033[6;197~", {0, 118}},
    {"\033[1;5P", {0, 94}}, {"\033[13~", {0, 61}}, {"\033[1;2Z", {0, 15}}, {"\033[1E", {}},
    {"\033a", {0, 30}}, {"\033", {27}}, {"a\r", {'a', 13}},
    // Other keys, text the PC cannot type, and numbers past any key.
    {"\033[57376u", {}}, {"\033[57358u", {}}, {"\033[57428u", {}}, {"\033[57441;2u", {}},
    {"\033[233;3u", {}}, {"\033[1089;5u", {}}, {"\033[1114111u", {}}, {"\033[99999999;5u", {}},
    {"\033[4294967393;5u", {}}, {"\033[97;4294967302u", {}},
};
// clang-format on

// Each of `cases` decodes the same whole, cut at any byte and the rest read in time, or found
// waiting however late.
void expect_every_split(const std::vector<Case>& cases, bool kitty) {
  for (const Case& c : cases) {
    const auto b = as_bytes(c.in);
    for (std::size_t cut = 1; cut < b.size(); ++cut) {
      for (const std::int64_t later : {std::int64_t{1}, std::int64_t{500}}) {
        KeyDecoder d;
        d.set_kitty_keys(kitty);
        d.feed(b.data(), cut, 0);
        d.feed(b.data() + cut, b.size() - cut, later);
        d.tick(later + KeyDecoder::kDefaultEscWaitMs);
        EXPECT_EQ(drain(d), c.out) << "input: " << shown(c.in) << " cut after byte " << cut
                                   << ", rest at " << later << " ms";
      }
    }
  }
}

TEST(KeyDecoder, DecodesKittyKeys) {
  for (const Case& c : kKittyCases)
    EXPECT_EQ(decode(c.in, true), c.out) << "input: " << shown(c.in);
  expect_every_split(kKittyCases, true);
}

// A terminal that was never asked for the protocol is read as before: its CSI u forms are
// swallowed like any unknown sequence.
TEST(KeyDecoder, KittyKeysOnlyWhenAskedFor) {
  for (const char* in : {"\033[27u", "\033[97;5u", "\033[120;3u", "\033[57419u", "\033[13;3u",
                         "\033[99;5u", "\033[122;5u"}) {
    KeyDecoder d;
    const auto b = as_bytes(in);
    d.feed(b.data(), b.size(), 0);
    d.tick(1000);
    EXPECT_EQ(drain(d), Bytes{}) << "input: " << shown(in);
    EXPECT_EQ(d.take_break(), KeyDecoder::Break::kNone) << "input: " << shown(in);
  }
}

TEST(KeyDecoder, KittyCtrlCBackslashZAreBreaksNotKeys) {
  using B = KeyDecoder::Break;
  struct BreakCase {
    std::string in;
    Bytes out;
    std::vector<B> breaks;
  };
  // clang-format off
  const std::vector<BreakCase> cases = {
      {"\033[99;5u", {}, {B::kInterrupt}}, {"\033[92;5u", {}, {B::kQuit}},
      {"\033[122;5u", {}, {B::kSuspend}}, {"\033[52;5u", {}, {B::kQuit}},
      {"\033[99;69u", {}, {B::kInterrupt}}, {"\033[99;133u", {}, {B::kInterrupt}},
      {"\033[122;197u", {}, {B::kSuspend}}, {"\033[99;5:1u", {}, {B::kInterrupt}},
      // With other modifiers these never reached the program, as keys or as signals.
      {"\033[99;6u", {}, {}}, {"\033[99;7u", {}, {}}, {"\033\033[99;5u", {}, {}},
      {"\033[122;13u", {}, {}}, {"\033[99;5:3u", {}, {}},
      {"a\033[99;5ub", {'a', 'b'}, {B::kInterrupt}},
      {"\033[122;5u\033[99;5u\033[122;5u", {}, {B::kInterrupt, B::kSuspend}},
      {"\033[122;5u\033[92;5u", {}, {B::kQuit, B::kSuspend}},
  };
  // clang-format on
  for (const BreakCase& c : cases) {
    const auto b = as_bytes(c.in);
    for (std::size_t cut = 0; cut < b.size(); ++cut) {
      KeyDecoder d;
      d.set_kitty_keys(true);
      d.feed(b.data(), cut, 0);
      d.feed(b.data() + cut, b.size() - cut, 200);
      EXPECT_EQ(drain(d), c.out) << "input: " << shown(c.in) << " cut after byte " << cut;
      std::vector<B> got;
      for (B k = d.take_break(); k != B::kNone; k = d.take_break()) got.push_back(k);
      EXPECT_EQ(got, c.breaks) << "input: " << shown(c.in) << " cut after byte " << cut;
    }
  }
}

// The replies to "CSI ? u" and "CSI c" are read wherever they fall among the keys, whatever their
// length, and never come out as keys.
TEST(KeyDecoder, RecognisesProtocolReplies) {
  // A DA1 reply like xterm's, with far more parameter bytes than any key.
  const std::string xterm_da1 = "\033[?64;1;2;6;9;15;16;17;18;21;22;28c";
  std::string long_da1 = "\033[?65";
  for (int i = 0; i < 500; ++i) long_da1 += ";" + std::to_string(i);
  long_da1 += "c";

  struct ReplyCase {
    const char* name;
    std::vector<std::string> reads;  // one read each, 10 ms apart
    Bytes out;
    bool flags, before, da1;
  };
  const std::vector<ReplyCase> cases = {
      {"flags alone", {"\033[?1u"}, {}, true, true, false},
      {"flags 0 still means the protocol", {"\033[?0u"}, {}, true, true, false},
      {"DA1 alone", {xterm_da1}, {}, false, false, true},
      {"flags, then DA1", {"\033[?1u", "\033[?62;22c"}, {}, true, true, true},
      {"flags and DA1 in one read", {"\033[?1u\033[?62;22c"}, {}, true, true, true},
      {"DA1, then flags", {"\033[?62c", "\033[?1u"}, {}, true, false, true},
      {"a very long DA1", {long_da1}, {}, false, false, true},
      {"keys between",
       {"a\033[?5u\033[A", "\033[1;5B", xterm_da1 + "x"},
       {'a', 0, 72, 0, 145, 'x'},
       true,
       true,
       true},
      {"VT100's DA1", {"\033[?1;2c"}, {}, false, false, true},
      {"8-bit CSI", {"\x9b?1u\x9b?62c"}, {}, true, true, true},
      {"an Esc before them", {"\033", "\033[?1u"}, {27}, true, true, false},
      {"an Esc before one cut short", {"\033", "\033[?1", ""}, {27}, false, false, false},
      {"secondary DA and DECRPM are neither",
       {"\033[>41;380;0c\033[?1;2$y\033[1u"},
       {},
       false,
       false,
       false},
      {"cut short by silence", {"\033[?1", "", "u\033[?62"}, {'u'}, false, false, false},
      {"cut short by CAN", {"\033[?1\x18u"}, {'u'}, false, false, false},
      {"cut short by ESC", {"\033[?62;2\033[A"}, {0, 72}, false, false, false},
      {"a malformed one",
       {"\033[?62;\xc3\xa9"
        "c"},
       {},
       false,
       false,
       false},
  };
  for (const bool kitty : {false, true}) {
    for (const ReplyCase& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (kitty ? " (kitty keys)" : ""));
      KeyDecoder d;
      d.set_kitty_keys(kitty);
      std::int64_t t = 0;
      Bytes got;
      for (const std::string& r : c.reads) {
        if (r.empty()) {
          d.tick(t += KeyDecoder::kDefaultEscWaitMs);
        } else {
          const auto b = as_bytes(r);
          d.feed(b.data(), b.size(), t += 10);
        }
        const Bytes part = drain(d);
        got.insert(got.end(), part.begin(), part.end());
      }
      d.tick(t + 1000);
      const Bytes rest = drain(d);
      got.insert(got.end(), rest.begin(), rest.end());
      EXPECT_EQ(got, c.out);
      EXPECT_EQ(d.replies().keyboard_flags, c.flags);
      EXPECT_EQ(d.replies().flags_before_da1, c.before);
      EXPECT_EQ(d.replies().da1, c.da1);
    }
  }

  // Split at every byte, the replies and the keys between them come out the same.
  const std::string stream = "q\033[?1u\033[57419;129u\033[27u" + xterm_da1 + "\033[1;5A";
  const Bytes want = {'q', 0, 72, 27, 0, 141};
  const auto b = as_bytes(stream);
  for (std::size_t cut = 0; cut < b.size(); ++cut) {
    KeyDecoder d;
    d.set_kitty_keys(true);
    d.feed(b.data(), cut, 0);
    d.feed(b.data() + cut, b.size() - cut, 300);
    EXPECT_EQ(drain(d), want) << "cut after byte " << cut;
    EXPECT_TRUE(d.replies().flags_before_da1 && d.replies().da1) << "cut after byte " << cut;
  }
}

// A step of a timing case: bytes read at `ms`, or with no bytes a look at `ms` that found nothing
// (a tick); then the bytes that must have come out, the deadline that must stand and, where given,
// whether the decoder still holds what may become a key.
struct Event {
  std::int64_t ms;
  std::string bytes;
  Bytes out;
  std::int64_t deadline;
  int undecided = -1;  // -1: not checked
};

struct TimingCase {
  const char* name;
  std::vector<Event> events;
  bool kitty = false;
};

// The cases for an Esc wait of `w` ms (at least 4), every time stated in terms of it; `late`
// is a read long after the wait.
std::vector<TimingCase> timing_cases(std::int64_t w) {
  const std::int64_t late = 10 * w, gap = w * 3 / 4;
  // clang-format off
  return {
    {"lone Esc only after the wait",
     {{0, "\033", {}, w}, {w - 1, "", {}, w}, {w, "", {27}, -1}, {late, "", {}, -1}}},
    {"Esc resolved by a silent look before the next key",
     {{0, "\033", {}, w}, {w, "", {27}, -1}, {late, "\033[B", {0, 80}, -1}}},
    {"Esc and a key both found waiting late are rxvt's Alt with the key",
     {{0, "\033", {}, w, 1}, {late, "\033[B", {0, 160}, -1}}},
    {"a silent look at exactly the wait splits ESC from '[A'",
     {{0, "\033", {}, w}, {w, "", {27}, -1}, {w, "[A", {'[', 'A'}, -1}}},
    {"the rest of a key found waiting however late is still the key",
     {{0, "\033", {}, w, 1}, {late, "[6~", {0, 81}, -1, 0}}},
    {"a silent look before the wait leaves the sequence open",
     {{0, "\033", {}, w}, {w - 1, "", {}, w, 1}, {w + w / 2, "[B", {0, 80}, -1}}},
    {"after the Esc timed out the rest is plain bytes",
     {{0, "\033", {}, w}, {w, "", {27}, -1, 0}, {w + 1, "[6~", {'[', '6', '~'}, -1}}},
    {"a key, then ESC in the same read: the ESC is undecided until the wait is over",
     {{0, "a\033", {'a'}, w, 1}, {w - 1, "", {}, w, 1}, {w, "", {27}, -1, 0}}},
    {"a key, then ESC, then the rest of the key",
     {{0, "a\033", {'a'}, w, 1}, {1, "[B", {0, 80}, -1, 0}}},
    {"sequence split with gaps shorter than the wait",
     {{0, "\033", {}, w}, {gap, "[", {}, gap + w}, {2 * gap, "5", {}, 2 * gap + w},
      {3 * gap, "~", {0, 73}, -1}}},
    {"a gap one short of the wait is still one key",
     {{0, "\033", {}, w}, {w - 1, "OA", {0, 72}, -1}}},
    {"ESC then a letter within the wait is Alt",
     {{0, "\033", {}, w}, {w / 2, "x", {0, 45}, -1}}},
    {"ESC, silence past the wait, then a letter is Esc and the letter",
     {{0, "\033", {}, w}, {w + 1, "", {27}, -1}, {w + 1, "x", {'x'}, -1}}},
    {"ESC and a letter found waiting late is Alt with the letter",
     {{0, "\033", {}, w}, {w + 1, "x", {0, 45}, -1}}},
    {"ESC O then silence is Alt-O; then O",
     {{0, "\033O", {}, w}, {w, "", {0, 24}, -1}, {w + 1, "A", {'A'}, -1}}},
    {"abandoned CSI is dropped; later bytes are keys",
     {{0, "\033[1;", {}, w}, {w - 1, "", {}, w}, {w, "", {}, -1}, {w + 1, "A", {'A'}, -1}}},
    {"unterminated OSC eats bytes until silence",
     {{0, "\033]0;ti", {}, w}, {gap, "tle", {}, gap + w}, {gap + w - 1, "j", {}, gap + 2 * w - 1},
      {gap + 2 * w - 1, "", {}, -1}, {gap + 2 * w - 1, "j", {'j'}, -1}}},
    {"an OSC found waiting late is still eaten whole",
     {{0, "\033]0;ti", {}, w}, {late, "tle\007j", {'j'}, -1}}},
    {"OSC ESC then silence: the ESC was the Esc key",
     {{0, "\033]0;t\033", {}, w, 1}, {w, "", {27}, -1}}},
    {"OSC ended by ESC backslash found late is eaten whole",
     {{0, "\033]0;t\033", {}, w, 1}, {late, "\\j", {'j'}, -1}}},
    {"ESC ESC then silence is one Esc", {{0, "\033\033", {}, w}, {w, "", {27}, -1}}},
    {"rxvt Alt split",
     {{0, "\033", {}, w}, {w / 4, "\033", {}, w / 4 + w}, {w / 2, "[A", {0, 152}, -1}}},
    {"X10 mouse report split",
     {{0, "\033[M", {}, w}, {1, " ", {}, 1 + w}, {2, "\xff\xff", {}, -1}, {3, "A", {'A'}, -1}}},
    {"an X10 report cut short, then Esc read with it late: still the Esc key",
     {{0, "\033[M \x90", {}, w}, {late, "\033", {}, late + w}, {late + w, "", {27}, -1}}},
    {"an X10 report cut short by a key's sequence",
     {{0, "\033[M!", {}, w}, {1, "\033[B", {0, 80}, -1}}},
    {"partial UTF-8 dropped after silence",
     {{0, "\xe2\x82", {}, w}, {w, "", {}, -1}, {w + 1, "\xac" "b", {'b'}, -1}}},
    {"keys waiting leave no deadline", {{0, "ab\033[A", {'a', 'b', 0, 72}, -1}}},
    {"kitty's Esc is Esc at once", {{0, "\033[27u", {27}, -1, 0}}, true},
    {"kitty's Esc split, the rest found late",
     {{0, "\033[2", {}, w, 1}, {late, "7u", {27}, -1, 0}}, true},
    {"kitty's Esc cut short by silence is nothing",
     {{0, "\033[27", {}, w, 1}, {w, "", {}, -1, 0}, {w + 1, "u", {'u'}, -1}}, true},
    {"an Esc typed before a reply read with it is still Esc",
     {{0, "\033", {}, w, 1}, {late, "\033[?1u", {27}, -1, 0}}},
    {"a reply being read is not a key that may come",
     {{0, "\033[?64;1", {}, w, 0}, {late, ";2c", {}, -1, 0}}},
  };
  // clang-format on
}

TEST(KeyDecoder, Timing) {
  // The wait of a local terminal, the default, and the one over a link that splits keys.
  for (const int w : {10, KeyDecoder::kDefaultEscWaitMs, 50}) {
    SCOPED_TRACE("Esc wait " + std::to_string(w) + " ms");
    for (const TimingCase& c : timing_cases(w)) {
      SCOPED_TRACE(c.name);
      KeyDecoder d;
      d.set_esc_wait(w);
      d.set_kitty_keys(c.kitty);
      for (const Event& e : c.events) {
        SCOPED_TRACE("at " + std::to_string(e.ms) + " ms");
        if (e.bytes.empty()) {
          d.tick(e.ms);
        } else {
          const auto b = as_bytes(e.bytes);
          d.feed(b.data(), b.size(), e.ms);
        }
        EXPECT_EQ(drain(d), e.out);
        EXPECT_EQ(d.deadline(), e.deadline);
        if (e.undecided >= 0) {
          EXPECT_EQ(d.undecided(), e.undecided == 1);
        }
      }
    }
  }
}

// While a reply is owed, silence decides nothing before the hold ends: the reply's bytes may
// come apart on the wire. After the hold the wait is the usual one again.
TEST(KeyDecoder, AHoldKeepsAnEscOpenUntilItEnds) {
  KeyDecoder d;
  d.set_esc_wait(10);
  d.hold_until(1000);
  const auto esc = as_bytes("\033");
  d.feed(esc.data(), esc.size(), 0);
  EXPECT_EQ(d.deadline(), 1000);
  d.tick(999);
  EXPECT_TRUE(drain(d).empty());
  const auto rest = as_bytes("[?64;1c");
  d.feed(rest.data(), rest.size(), 600);  // the reply, split 600 ms after its ESC
  EXPECT_TRUE(drain(d).empty());
  EXPECT_TRUE(d.replies().da1);

  d.feed(esc.data(), esc.size(), 1500);  // past the hold: the Esc key after the wait
  EXPECT_EQ(d.deadline(), 1510);
  d.tick(1510);
  EXPECT_EQ(drain(d), Bytes{27});

  d.hold_until(-1);
  d.feed(esc.data(), esc.size(), 2000);
  EXPECT_EQ(d.deadline(), 2010);
}

// What the decoder holds after these bytes: something that may still become a key, or only
// bytes that end as nothing.
TEST(KeyDecoder, UndecidedOnlyWhileAKeyMayComeOfIt) {
  struct Pending {
    std::string in;
    bool undecided;
    bool kitty = false;
  };
  // clang-format off
  const std::vector<Pending> cases = {
      {"", false}, {"ab", false}, {"\033[A", false},
      {"\033", true}, {"\033\033", true}, {"\033[", true}, {"\033[1;5", true}, {"\033[[", true},
      {"\033O", true}, {"\033O5", true}, {"\033P", true}, {"\033X", true}, {"\033\033]", true},
      {"\033]", false}, {"\033]0;t", false}, {"\033]0;t\033", true}, {"\033Pab", false},
      {"\033[?1;2", false}, {"\033[<0;1", false}, {"\033[>1", false}, {"\033[2 ", false},
      {"\033[1:5", false}, {"\033[M", false}, {"\033[M ", false},
      {"\x9b", false}, {"\x9b" "1;5", false}, {"\x8f", false}, {"\xe2\x82", false},
      {"\033\033[?1", true}, {"\033[97;5:", false}, {"\033[97;5:", true, true},
      {"\033[?1", false, true}, {"\033[57419", true, true},
  };
  // clang-format on
  for (const Pending& p : cases) {
    KeyDecoder d;
    d.set_kitty_keys(p.kitty);
    const auto b = as_bytes(p.in);
    d.feed(b.data(), b.size(), 0);
    drain(d);
    EXPECT_EQ(d.undecided(), p.undecided)
        << "input: " << shown(p.in) << (p.kitty ? " (kitty)" : "");
  }
}

TEST(KeyDecoder, FeedingNoBytesOnlyLetsTimePass) {
  KeyDecoder d;
  const unsigned char esc = 0x1B;
  d.feed(&esc, 1, 0);
  d.feed(nullptr, 0, 20);
  EXPECT_FALSE(d.ready());
  EXPECT_EQ(d.deadline(), KeyDecoder::kDefaultEscWaitMs);
  d.feed(nullptr, 0, KeyDecoder::kDefaultEscWaitMs);
  EXPECT_EQ(drain(d), Bytes{27});
  EXPECT_EQ(d.deadline(), -1);
}

TEST(KeyDecoder, EverySplitDecodesAsWhole) {
  const std::string stream =
      nul("a\033[A\033OB\033[5~\033[1;5C\033]0;t\xc5\x9ctle\033\\\xc3\xa9\033[M\xe0\xff\x80"
          "\033[[B\x9b"
          "1;2A\033x",
          "b\033[?1;2c\033P1$r0m\033\\\033[5$\r\033\033[6~\033[1;2$y\033");
  const Bytes want = {'a', 0,  72, 0, 80,  0, 73, 0,  116, 0,   60,
                      0,   45, 0,  3, 'b', 0, 73, 13, 0,   161, 27};
  ASSERT_EQ(decode(stream), want);
  const auto b = as_bytes(stream);

  for (std::size_t cut = 1; cut < b.size(); ++cut) {
    KeyDecoder d;
    d.feed(b.data(), cut, 0);
    d.feed(b.data() + cut, b.size() - cut, KeyDecoder::kDefaultEscWaitMs - 1);
    d.tick(1000);
    EXPECT_EQ(drain(d), want) << "cut after byte " << cut;
  }

  KeyDecoder d;
  Bytes got;
  for (std::size_t i = 0; i < b.size(); ++i) {
    d.feed(&b[i], 1, static_cast<std::int64_t>(i) * 30);
    const Bytes part = drain(d);
    got.insert(got.end(), part.begin(), part.end());
  }
  d.tick(static_cast<std::int64_t>(b.size()) * 30 + KeyDecoder::kDefaultEscWaitMs);
  const Bytes rest = drain(d);
  got.insert(got.end(), rest.begin(), rest.end());
  EXPECT_EQ(got, want);
}

// The entry's own strings for the keys the reader moves by, where no built-in form has them:
// SCO's page keys (scoansi, PuTTY's SCO mode), the keypad's corners, 8-bit forms. A form that
// is a key already stays that key, and a string that ends no sequence by itself changes nothing.
TEST(KeyDecoder, KeysTheEntryNames) {
  using pc::Nav;
  struct Named {
    std::string bytes;
    Nav key;
  };
  const std::vector<Named> sco = {{"\033[A", Nav::kUp},   {"\033[B", Nav::kDown},
                                  {"\033[I", Nav::kPgUp}, {"\033[G", Nav::kPgDn},
                                  {"\033[H", Nav::kHome}, {"\033[F", Nav::kEnd}};
  const std::vector<Named> xterm_keypad = {{"\033Ow", Nav::kHome},
                                           {"\033Oy", Nav::kPgUp},
                                           {"\033Oq", Nav::kEnd},
                                           {"\033Os", Nav::kPgDn}};
  const std::vector<Named> vt100_keypad = {{"\033Oq", Nav::kHome},
                                           {"\033Os", Nav::kPgUp},
                                           {"\033Op", Nav::kEnd},
                                           {"\033On", Nav::kPgDn}};
  const std::vector<Named> odd = {
      {"\x9b"
       "6~",
       Nav::kPgDn},                // an 8-bit CSI, as VT220 entries in 8-bit mode have it
      {"\033[A", Nav::kDown},      // Up's own form
      {"\033O", Nav::kPgUp},       // the start of every SS3 form
      {"\033", Nav::kPgDn},        // the Esc key itself
      {"\v", Nav::kUp},            // Ctrl-K, a key already (ADM-3A's Up)
      {"\033[5;5~x", Nav::kHome},  // longer than one sequence
      {"\033[1;2;3;4;5;6;7;8;9G", Nav::kEnd},  // longer than an entry's key is kept
      {"\033[99~", Nav::kUp},                  // a numbered form no terminal has for these keys
      {"\033[99~", Nav::kDown},                // ... named twice: the first holds
  };
  struct EntryCase {
    const std::vector<Named>* entry;
    std::string in;
    Bytes out;
  };
  // clang-format off
  const std::vector<EntryCase> cases = {
      {nullptr, "\033[G\033[I", {}},
      {&sco, "\033[G\033[I\033[H\033[F", {0, 81, 0, 73, 0, 71, 0, 79}},
      {&sco, "\033\033[G", {0, 161}}, {&sco, "\033[1;5G", {}}, {&sco, "\033[?1;2c\033[G", {0, 81}},
      {&sco, "\033[", {}}, {&sco, "\033", {27}},
      {nullptr, "\033Oy\033Oq\033Os", {}},
      {&xterm_keypad, "\033Oy\033Oq\033Os", {0, 73, 0, 79, 0, 81}},
      {&xterm_keypad, "\033Ow", {0, 79}},  // PuTTY's rxvt End holds over the keypad's Home
      {&vt100_keypad, "\033Oq\033Os\033Op\033On", {0, 71, 0, 73, 0, 79, 0, 81}},
      {&odd, "\x9b" "6~", {0, 81}}, {&odd, "\033[A", {0, 72}}, {&odd, "\033O", {0, 24}},
      {&odd, "\033OA", {0, 72}}, {&odd, "\033", {27}}, {&odd, "\v", {11}},
      {&odd, "\033[5;5~x", {0, 132, 'x'}}, {&odd, "\033[1;2;3;4;5;6;7;8;9G", {}},
      {&odd, "\033[99~", {0, 72}},
  };
  // clang-format on
  for (const EntryCase& c : cases) {
    KeyDecoder d;
    if (c.entry != nullptr) {
      for (const Named& n : *c.entry) d.name_key(n.bytes, n.key);
    }
    const auto b = as_bytes(c.in);
    d.feed(b.data(), b.size(), 1000);
    d.tick(1000 + KeyDecoder::kDefaultEscWaitMs);
    EXPECT_EQ(drain(d), c.out) << "input: " << shown(c.in);
  }

  // A key the entry names, split anywhere, is that key still.
  const std::string stream = "\033[G\033\033[I\033[G";
  const Bytes want = {0, 81, 0, 153, 0, 81};
  const auto b = as_bytes(stream);
  for (std::size_t cut = 1; cut < b.size(); ++cut) {
    KeyDecoder d;
    for (const Named& n : sco) d.name_key(n.bytes, n.key);
    d.feed(b.data(), cut, 0);
    d.feed(b.data() + cut, b.size() - cut, KeyDecoder::kDefaultEscWaitMs - 1);
    d.tick(1000);
    EXPECT_EQ(drain(d), want) << "cut after byte " << cut;
  }
}

}  // namespace
}  // namespace con
