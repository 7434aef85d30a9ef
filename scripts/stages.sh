# Sourced by test.sh: times named stages (wall clock, and the CPU time of the
# processes each stage ran) and prints them as a table, with ccache's hit rate.
_stage_names=() _stage_wall=() _stage_cpu=()
_stage_name="" _stage_t0=0 _stage_c0=0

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
  if command -v ccache >/dev/null; then
    ccache --print-stats 2>/dev/null | awk -F'\t' '
      $1 == "direct_cache_hit" || $1 == "preprocessed_cache_hit" { hit += $2 }
      $1 == "cache_miss" { miss += $2 }
      END { if (hit + miss > 0) printf "ccache: %d hits, %d misses (%.0f%% hit)\n", hit, miss, 100 * hit / (hit + miss) }'
  fi
}
