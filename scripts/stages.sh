# Sourced by test.sh: times named stages (wall clock, and the CPU time of the
# processes each stage ran) and prints them as a table, with ccache's hit rate
# and the test cases that passed only on their rerun.
_stage_names=() _stage_wall=() _stage_cpu=()
_stage_name="" _stage_t0=0 _stage_c0=0
_stage_reruns=() _stage_reruns_read=0

# Reads a ctest log (run with --repeat until-pass:N) and keeps the cases that
# failed an attempt and then passed: a case that passes only on a rerun is a
# fault too, and must not hide behind the green result.
stage_reruns_from() {
  local log=$1
  _stage_reruns_read=1
  [ -f "$log" ] || return 0
  mapfile -t _stage_reruns < <(awk '
    /Test +#[0-9]+: / {
      name = $0
      sub(/.*Test +#[0-9]+: /, "", name)
      sub(/ .*/, "", name)
      if ($0 ~ / Passed +[0-9.]+ sec$/) passed[name] = 1
      else if ($0 ~ /\*\*\*/) failed[name] = 1
    }
    END { for (n in failed) if (n in passed) print n }' "$log" | sort)
}

# CPU seconds of all finished child processes so far (user + system), in
# _stage_cpu_val. `times` must run in this shell, not in a subshell: a
# command substitution would report the subshell's own children.
_stage_cpu_read() {
  local f="${TMPDIR:-/tmp}/zavc-stages.$$"
  times >"$f"
  _stage_cpu_val=$(tail -1 "$f" | awk '{
    s = 0
    for (i = 1; i <= 2; i++) { split($i, p, "m"); sub("s", "", p[2]); s += p[1] * 60 + p[2] }
    printf "%.0f", s }')
  rm -f "$f"
}

# The free space of the disk that holds build/ and what the build trees and
# the compiler cache take of it, labelled ("start", "end").
stage_disk_report() {
  local label=$1 cache
  echo "== disk ($label) =="
  df -h build 2>/dev/null | sed 's/^/  /'
  local trees=()
  for d in build/test build/fuzz; do [ -d "$d" ] && trees+=("$d"); done
  cache=$(ccache --get-config cache_dir 2>/dev/null || true)
  [ -n "$cache" ] && [ -d "$cache" ] && trees+=("$cache")
  [ ${#trees[@]} -eq 0 ] || du -sh "${trees[@]}" 2>/dev/null | sed 's/^/  /'
}

stage_begin() {
  _stage_name=$1
  _stage_t0=$(date +%s)
  _stage_cpu_read
  _stage_c0=$_stage_cpu_val
}

stage_end() {
  [ -n "$_stage_name" ] || return 0
  _stage_names+=("$_stage_name")
  _stage_wall+=($(($(date +%s) - _stage_t0)))
  _stage_cpu_read
  _stage_cpu+=($((_stage_cpu_val - _stage_c0)))
  _stage_name=""
}

stages_report() {
  stage_end
  echo
  echo "== time by stage ($(nproc) CPUs) =="
  local i total_w=0 total_c=0
  for i in "${!_stage_names[@]}"; do
    printf '%-12s %6d s wall %7.1f CPU-min\n' "${_stage_names[$i]}" "${_stage_wall[$i]}" \
      "$(awk "BEGIN { print ${_stage_cpu[$i]} / 60 }")"
    total_w=$((total_w + _stage_wall[i])); total_c=$((total_c + _stage_cpu[i]))
  done
  printf '%-12s %6d s wall %7.1f CPU-min\n' total "$total_w" "$(awk "BEGIN { print $total_c / 60 }")"
  if [ "$_stage_reruns_read" = 1 ]; then
    if [ "${#_stage_reruns[@]}" -eq 0 ]; then
      echo "no test case needed its rerun"
    else
      echo "test cases that passed only on their rerun (${#_stage_reruns[@]}):"
      printf '  %s\n' "${_stage_reruns[@]}"
    fi
  fi
  stage_disk_report end
  if command -v ccache >/dev/null; then
    ccache --print-stats 2>/dev/null | awk -F'\t' '
      $1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { hit += $2 }
      $1 == "cache_miss" { miss += $2 }
      END { if (hit + miss > 0) printf "ccache: %d hits, %d misses (%.0f%% hit)\n", hit, miss, 100 * hit / (hit + miss) }'
  fi
}
