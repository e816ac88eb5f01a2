#!/bin/bash
# Paints the reference sheet from which glyphs.py learns how a terminal draws its cells, then
# waits for DIR/sheet.done (at most 30 s), clears the screen and runs the command after DIR.
# Usage: paint_sheet.sh DIR COMMAND [ARGUMENT...]
# The sheet: a red cell at the top-left and at the bottom-right (the grid), the printable ASCII
# characters from "!" on rows 3 and 4 in light grey on black and on rows 6 and 7 in black on light
# grey, ten blanks of each pair of colours (row 4 and row 7, columns 20 to 29), the terminal's
# own colours elsewhere, and the cursor at row 12, column 40.
dir=$1
shift
at() { printf '\033[%d;%dH' "$1" "$2"; }
chars() {
  local i c s=
  for ((i = $1; i <= $2; i++)); do
    printf -v c '%b' "\\x$(printf %x "$i")"
    s+=$c
  done
  printf '%s' "$s"
}
paint() {
  printf '\033[0m\033[H\033[2J'
  at 1 1; printf '\033[41m \033[0m'
  at 25 80; printf '\033[41m \033[0m'
  at 3 1; printf '\033[0;37;40m'; chars 33 112
  at 4 1; chars 113 126; at 4 20; printf '%10s' ''
  at 6 1; printf '\033[0;30;47m'; chars 33 112
  at 7 1; chars 113 126; at 7 20; printf '%10s' ''
  printf '\033[0m'
  at 12 40
}
paint
echo ready >"$dir/sheet.ready"
for ((i = 0; i < 600; i++)); do
  [ -e "$dir/sheet.done" ] && break
  sleep 0.05
done
printf '\033[0m\033[H\033[2J'
exec "$@"
