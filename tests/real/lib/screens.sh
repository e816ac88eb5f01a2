# shellcheck shell=bash disable=SC2154 # root and cdir are the runner's; term_esc_rc the case's
# The screens a case expects, as cells/compare.awk and pixels/pixels.py read them: 25 rows of
# "80 characters|80 classes", written to $cdir/expect with the cursor's cell in expect_cursor;
# and the keys' walk through the guide with the top line each key leads to.

# The guide's fixed values, as the C++ tests have them.
facts=$root/tests/support/guide_facts.h
fact_number() { sed -n "s/.* $1 = \([0-9]*\);.*/\1/p" "$facts"; }
fact_text() { sed -n "s/.* $1\[\] = \"\(.*\)\";.*/\1/p" "$facts"; }
last_top=$(fact_number kLastTop) page=$(fact_number kPageRows) text_column=$(fact_number kTextColumn)
title=$(fact_text kTitle) status=$(fact_text kStatus)
mapfile -t doc <"$root/document/guide.txt"
rep() { printf "%$2s" '' | tr ' ' "$1"; }
margin=$(rep ' ' $((text_column - 1)))
# The bars end in a cell the reader never writes (on the PC the last cell of row 25 would scroll
# the screen), cleared to the normal attribute: black like the rest of the block.
bar_cls="$(rep B 79)C" text_cls="$(rep M $((text_column - 1)))$(rep T $((81 - text_column)))"
any_cls=$(rep A 80) clear_cls=$(rep C 80)
row() { printf '%-80.80s|%s\n' "$1" "$2"; }

# The reader at top line $1, its cursor at the start of row 25; with $2 = below, as an abrupt
# end leaves it: moved up a row for the shell's prompt, which prints "rc=N" on the fresh row 25.
expect_cursor=
expect_frame() {
  local top=$1 y
  {
    [ "${2:-}" = below ] || row "$title" "$bar_cls"
    for ((y = 0; y < page; y++)); do row "$margin${doc[top + y]}" "$text_cls"; done
    row "$status" "$bar_cls"
    [ "${2:-}" = below ] && row "rc=$3" "$any_cls"
  } >"$cdir/expect"
  expect_cursor=25,1
  [ "${2:-}" = below ] && expect_cursor=25,$((${#3} + 4))
}

# After Esc: the screen cleared to light grey on black, the shell's "rc=0" at the top-left.
expect_cleared() {
  local y shown="rc=$term_esc_rc"
  {
    row "$shown" "$(rep A ${#shown})$(rep C $((80 - ${#shown})))"
    for ((y = 2; y <= 25; y++)); do row "" "$clear_cls"; done
  } >"$cdir/expect"
  expect_cursor=1,$((${#shown} + 1))
}

# PgDn, End, Home, Down and Up as the README has them, from top line $1.
step() {
  local top=$1
  case $2 in
  Down) ((top < last_top)) && top=$((top + 1)) ;;
  Up) ((top > 1)) && top=$((top - 1)) ;;
  PgDn) top=$((top + page > last_top ? last_top : top + page)) ;;
  PgUp) top=$((top - page < 1 ? 1 : top - page)) ;;
  Home) top=1 ;;
  End) top=$last_top ;;
  esac
  echo "$top"
}
# Down at the last screen and Up at the first must not move, PgDn a row short of the last
# screen and PgUp a row below the first stop there: the key after shows it.
key_walk=(PgDn PgDn Up Down End Down Up PgDn Up PgUp Home Up Down PgUp)
