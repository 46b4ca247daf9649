#!/usr/bin/env bash
# Draws the program's mark (stacked pages held by a bookmark ribbon) and
# writes the intro icon and the desktop icons into assets/icons/.
# Needs ImageMagick's convert. Usage: tools/make_icons.sh [output-folder]
set -euo pipefail
out=${1:-"$(dirname "$0")/../assets/icons"}
mkdir -p "$out"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The mark on a 1024-pixel square, transparent around it.
convert -size 1024x1024 xc:none \
  -stroke '#5b7a99' -strokewidth 30 \
  -fill '#cfdceb' -draw 'roundrectangle 380,90 900,760 46,46' \
  -fill '#e6eef6' -draw 'roundrectangle 270,180 790,850 46,46' \
  -stroke '#073f66' -strokewidth 36 \
  -fill '#ffffff' -draw 'roundrectangle 140,270 680,960 50,50' \
  -stroke none -fill '#33485c' \
  -draw 'roundrectangle 230,500 470,552 24,24' \
  -draw 'roundrectangle 230,620 590,672 24,24' \
  -draw 'roundrectangle 230,740 590,792 24,24' \
  -draw 'roundrectangle 230,860 520,912 24,24' \
  -fill '#8f1d2c' -draw 'polygon 500,200 640,200 640,560 570,490 500,560' \
  "PNG32:$work/mark.png"

# The same mark simplified for 16 pixels: one page behind, bolder lines.
convert -size 1024x1024 xc:none \
  -stroke '#5b7a99' -strokewidth 80 \
  -fill '#cfdceb' -draw 'roundrectangle 360,90 940,800 60,60' \
  -stroke '#073f66' -strokewidth 96 \
  -fill '#ffffff' -draw 'roundrectangle 90,250 700,970 60,60' \
  -stroke none -fill '#33485c' \
  -draw 'rectangle 200,520 560,610' \
  -draw 'rectangle 200,730 560,820' \
  -fill '#8f1d2c' -draw 'polygon 480,150 660,150 660,600 570,510 480,600' \
  "PNG32:$work/mark-small.png"

# Intro icon of the options window, shown at 62 pixels (93 at 150 %).
convert "$work/mark.png" -filter Lanczos -resize 124x124 -strip "PNG32:$out/smallicon_v2.png"
convert "$work/mark-small.png" -filter Lanczos -resize 16x16 -strip "PNG32:$out/brevant-16.png"
for size in 32 48 64 128 256; do
  convert "$work/mark.png" -filter Lanczos -resize ${size}x${size} -strip "PNG32:$out/brevant-$size.png"
done
