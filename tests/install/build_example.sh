#!/usr/bin/env bash
# Builds and runs the embedding example against vexkit installed under ROOT:
# build_example.sh SOURCE_DIR ROOT SCRATCH
set -euo pipefail
source=$1 root=$2 scratch=$3
cmake -S "$source/examples/embedding" -B "$scratch/embed" -DCMAKE_PREFIX_PATH="$root" > "$scratch/embed.log" 2>&1 &&
  cmake --build "$scratch/embed" >> "$scratch/embed.log" 2>&1 || {
  cat "$scratch/embed.log" >&2
  exit 1
}
LD_LIBRARY_PATH="$root/lib" QT_QPA_PLATFORM=offscreen "$scratch/embed/vexkit_embed" "$scratch/plot.png" > /dev/null
# pkg-config finds the same library.
PKG_CONFIG_PATH="$root/lib/pkgconfig" pkg-config --cflags --libs vexkit > "$scratch/pc.txt"
g++ -std=c++17 -fPIC "$source/examples/embedding/main.cpp" -o "$scratch/pc_embed" $(cat "$scratch/pc.txt")
LD_LIBRARY_PATH="$root/lib" QT_QPA_PLATFORM=offscreen "$scratch/pc_embed" "$scratch/plot2.png" > /dev/null
