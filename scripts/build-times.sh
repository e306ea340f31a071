#!/usr/bin/env bash
# Where a build's time went, from ninja's log: seconds per kind of step and
# per target, the longest steps first. Meant for a build from nothing at one
# job (-j1), where the steps' times add up to the wall time.
# Usage: scripts/build-times.sh BUILD_DIR [how many of the longest steps]
set -euo pipefail
log=${1:?usage: scripts/build-times.sh BUILD_DIR [N]}/.ninja_log
top=${2:-15}
# An output built more than once counts with its last run, and a step with
# several outputs (a line for each, the same times and command hash) once.
awk -v top="$top" '
  !/^#/ { run[$4] = $1 " " $2 " " $5 }
  END {
    for (o in run) if (!(run[o] in name)) { name[run[o]] = o; split(run[o], f, " "); last[run[o]] = (f[2] - f[1]) / 1000 }
    for (h in last) {
      out = name[h]; t = last[h]; total += t; n++
      kind = "other"
      if (out ~ /mocs_compilation\.cpp\.o$/) kind = "compile: moc output"
      else if (out ~ /\.(cpp|cc|cxx)\.o(bj)?$/) kind = "compile: sources"
      else if (out ~ /\.(gch|pch)$/) kind = "compile: precompiled headers"
      else if (out ~ /_autogen\/(timestamp|mocs_compilation)/ || out ~ /autogen/) kind = "moc (automatic)"
      else if (out ~ /\.a$/) kind = "archive"
      else if (out !~ /\// || out ~ /(^|\/)[^.\/]+$/ || out ~ /\.exe$/) kind = "link"
      bykind[kind] += t; countkind[kind]++
      target = out
      if (match(out, /[^\/]+_autogen\//)) target = substr(out, RSTART, RLENGTH - 1)
      else if (match(out, /CMakeFiles\/[^\/]+\.dir\//)) target = substr(out, RSTART + 11, RLENGTH - 16)
      else { sub(/^.*\//, "", target) }
      bytarget[target] += t
      steps[out] = t
    }
    printf "%d steps, %.0f s in all\n\nby kind:\n", n, total
    for (k in bykind) printf "  %8.1f s  %4d  %s\n", bykind[k], countkind[k], k | "sort -rn"
    close("sort -rn")
    printf "\nby target (top %d):\n", top
    for (g in bytarget) printf "  %8.1f s  %s\n", bytarget[g], g | "sort -rn | head -" top
    close("sort -rn | head -" top)
    printf "\nlongest steps (top %d):\n", top
    for (s in steps) printf "  %8.1f s  %s\n", steps[s], s | "sort -rn | head -" top
    close("sort -rn | head -" top)
  }' "$log"
