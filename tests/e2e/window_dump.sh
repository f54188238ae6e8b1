# Reading the main window's dumps (tvprobe.exe dump); sourced by the window
# cases and by play_lib.sh. A dump's first line is
#   window outer=X,Y,W,H client=WxH visible=0|1
# and each unit has a line "child N class=... rect=X,Y,W,H ... text=TEXT".

# Screen (or desktop) position of the client point <x> <y>, from dump
# <file>: the frame's side borders are as wide as its bottom one.
client_point() {
  local dump=$1 x=$2 y=$3
  awk -v x="$x" -v y="$y" '/^window outer=/ {
      split(substr($2, 7), o, ","); split(substr($3, 8), c, "x")
      border = (o[3] - c[1]) / 2
      print o[1] + border + x, o[2] + o[4] - c[2] - border + y; exit }' "$dump"
}

# Text of the unit at client rect <rect> ("X,Y,W,H") in dump <file>.
unit_text() {
  grep " rect=$2 " "$1" | head -1 | sed 's/^.* text=//'
}
