#!/usr/bin/env bash
# Draws the programs' pictures from scratch, so that every picture in the repository can be made
# again from this file. Qt reads GIF but cannot write it, hence ImageMagick. The real binary is
# named explicitly because a different `convert` may come first in PATH.
#
#   scale.gif          a bench scale with its weight indicator, 173 x 262
#   partner_logo.gif   the logo of a (fictional) partner web site, 152 x 75
#   maker_logo.jpg     the (fictional) maker's logo, 225 x 75
#   plug.png           a mains plug, 24 x 24, for "Conectar"
#   plug_off.png       the same plug crossed out in red, 24 x 24, for "Desconectar"
#   send.png           an arrow, 24 x 24, for the simulator's send button
#
# Usage: assets/make_pictures.sh   (writes next to itself)
set -euo pipefail

IM=${IM:-/usr/bin/convert}
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
cd "$here"

# No time stamps or other metadata, so that running the script again gives the same bytes.
strip=(-strip -define png:exclude-chunks=date,time)

# ---- the scale: a platform on feet, a column, and the indicator on top showing a weight ----
"$IM" -size 173x262 xc:white \
  -fill '#d9dde3' -stroke '#5b6470' -strokewidth 2 \
  -draw 'roundrectangle 20,18 153,104 8,8' \
  -fill '#1f3b2c' -stroke '#2a2f36' -strokewidth 2 \
  -draw 'rectangle 32,30 141,64' \
  -fill '#7dff9a' -stroke none -font DejaVu-Sans-Mono-Bold -pointsize 22 \
  -draw "text 40,56 '12.34'" \
  -fill '#5b6470' -font DejaVu-Sans-Bold -pointsize 10 -draw "text 122,60 'kg'" \
  -fill '#3d7bd6' -stroke '#2a2f36' -strokewidth 1 -draw 'circle 44,86 51,86' \
  -fill '#e04b3a' -draw 'circle 68,86 75,86' \
  -fill '#f2c531' -draw 'circle 92,86 99,86' \
  -fill '#9aa3ad' -draw 'roundrectangle 112,79 142,93 3,3' \
  -fill '#8c949e' -stroke '#4a525c' -strokewidth 2 \
  -draw 'rectangle 80,104 93,190' \
  -fill '#c9ced6' -stroke '#4a525c' -strokewidth 2 \
  -draw 'polygon 10,192 163,192 155,214 18,214' \
  -fill '#eef1f5' -stroke '#4a525c' -strokewidth 2 \
  -draw 'roundrectangle 4,180 169,196 4,4' \
  -fill '#2a2f36' -stroke none \
  -draw 'rectangle 22,214 38,226' -draw 'rectangle 135,214 151,226' \
  -fill '#5b6470' -font DejaVu-Sans -pointsize 9 \
  -draw "text 30,256 'P03 4800 8E2'" \
  "${strip[@]}" -colors 64 scale.gif

# ---- the partner web site's logo: a speech bubble with a serial wave ----
"$IM" -size 152x75 xc:white \
  -fill '#1d7f86' -stroke none -draw 'roundrectangle 6,10 58,52 10,10' \
  -draw 'polygon 18,50 30,50 14,64' \
  -stroke white -strokewidth 3 -fill none \
  -draw 'line 13,38 22,38' -draw 'line 22,38 22,24' -draw 'line 22,24 32,24' \
  -draw 'line 32,24 32,38' -draw 'line 32,38 41,38' -draw 'line 41,38 41,24' -draw 'line 41,24 51,24' \
  -stroke none -fill '#1d7f86' -font DejaVu-Sans-Bold -pointsize 15 \
  -draw "text 64,32 'Serial'" \
  -fill '#f08a24' -draw "text 64,50 'idade'" \
  -fill '#6b7480' -font DejaVu-Sans -pointsize 9 \
  -draw "text 64,66 'fórum serial'" \
  "${strip[@]}" -colors 32 partner_logo.gif

# ---- the maker's logo: a stylised scale pan and the company name ----
"$IM" -size 225x75 xc:white \
  -fill '#0b3d91' -stroke none -draw 'circle 36,37 36,5' \
  -fill white -draw 'rectangle 34,16 38,50' \
  -draw 'rectangle 16,20 56,23' \
  -stroke white -strokewidth 2 -fill none \
  -draw 'polyline 18,22 12,38 24,38 18,22' -draw 'polyline 54,22 48,38 60,38 54,22' \
  -stroke none -fill white -draw 'rectangle 24,52 48,56' \
  -fill '#0b3d91' -font DejaVu-Sans-Bold -pointsize 26 -draw "text 76,40 'VELQUOR'" \
  -fill '#c0392b' -font DejaVu-Sans -pointsize 11 -draw "text 78,58 'Automação e Pesagem'" \
  -fill '#c0392b' -draw 'rectangle 76,64 218,66' \
  "${strip[@]}" -quality 92 -sampling-factor 1x1 maker_logo.jpg

# ---- the plug (24 x 24, transparent): body, two prongs, cable ----
plug=(
  -fill '#6f7782' -stroke none -draw 'rectangle 7,2 9,8' -draw 'rectangle 14,2 16,8'
  -fill '#2e3440' -draw 'roundrectangle 4,7 19,16 3,3'
  -draw 'rectangle 9,16 14,19'
  -stroke '#2e3440' -strokewidth 2 -fill none -draw 'line 11.5,19 11.5,23'
)
"$IM" -size 24x24 xc:none "${plug[@]}" "${strip[@]}" PNG32:plug.png
"$IM" -size 24x24 xc:none "${plug[@]}" \
  -stroke '#e0201b' -strokewidth 3 -draw 'line 3,3 21,21' -draw 'line 21,3 3,21' \
  "${strip[@]}" PNG32:plug_off.png

# ---- the send arrow (24 x 24, transparent) ----
"$IM" -size 24x24 xc:none \
  -fill '#1f8f3a' -stroke '#146128' -strokewidth 1 \
  -draw 'polygon 2,9 12,9 12,3 22,12 12,21 12,15 2,15' \
  "${strip[@]}" PNG32:send.png

echo "pictures written to $here"
