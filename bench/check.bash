# The extended check's part of bench/run, sourced by it: the check of a
# folder (`typwacht DIR`, `typwacht -r DIR`) against the yardsticks of the
# same work. It uses bench/run's tools, folders and helpers (tw, makefolder,
# lowerbound, renameloop, out, reps, names, seconds, median, ratio, settle,
# run_lower_bound, run_file) and defines:
#   measure_check   the runs, in the same paired way as the classic rows;
#   check_rows      its rows of the goals table.
#
#   - 20,000 correctly labelled pictures in one folder: the check against
#     lower-bound (the same probes on one thread) and `file --mime-type`,
#     the three one right after the other in each repetition;
#   - 20,000 mislabelled pictures (GIF and JFIF under each other's
#     extensions, the other types under .gif, .jpg and .jpeg), all renamed:
#     the check against rename-loop (the lower bound and one plain rename per
#     picture, in one program) on a twin of the folder made alike, both of
#     which must end with the same names;
#   - -r over BENCH_TREE pictures (default 1,000,000) in 1,000 folders
#     against a tenth of them in 100 folders, each folder as large, for
#     linearity, and the peak memory of both.

# The threads the check probes on by default: the cores, at most 8.
jobs_of_check() {
  local cores
  cores=$(nproc)
  echo $((cores < 8 ? cores : 8))
}

# The size the goals of a folder are set for.
checkn=20000

median_of_list() { printf '%s\n' "$@" | median; }

# The extended check prints its report to a file; its exit status and
# summary are checked, so that a broken run is not timed as a fast one.
run_check() {
  local status=0
  "$tw" "$@" >"$out/check.log" 2>&1 || status=$?
  echo "$status" >"$out/check.status"
}
# check_summary_says LINE CHECKED RENAMED: the summary line counts CHECKED
# pictures and RENAMED renames ("Geprüft: 20000 - in Ordnung: 0,
# umbenannt: 20000, ...").
check_summary_says() {
  [[ $1 == "Geprüft: $2 - "* && $1 == *", umbenannt: $3,"* ]]
}
# expect_check STATUS CHECKED RENAMED: the last check ended with STATUS
# and its summary counted CHECKED pictures and RENAMED renames.
expect_check() {
  local status line
  status=$(cat "$out/check.status")
  line=$(tail -n 1 "$out/check.log")
  if [[ $status != "$1" ]] || ! check_summary_says "$line" "$2" "$3"; then
    echo "the check did not end as expected (status $1, $2 checked, $3 renamed): status $status: $line" >&2
    exit 1
  fi
}
run_rename_loop() { "$renameloop" "$1" >"$out/loop.log"; }

# maxrss_check ARGS...: runs the check as run_check does and prints its
# peak resident size in KiB.
maxrss_check() {
  local status=0
  /usr/bin/time -f '%M' -o "$out/rss" "$tw" "$@" >"$out/check.log" 2>&1 || status=$?
  echo "$status" >"$out/check.status"
  cat "$out/rss"
}

# remove_tree DIR: removes a tree of many folders, eight folders at a time:
# a million files take minutes to remove one after the other on a busy disk.
remove_tree() {
  find "$1" -mindepth 2 -maxdepth 2 -type d -print0 | xargs -0 -r -n 16 -P 8 rm -rf
  rm -rf "$1"
}

measure_check() {
  local i t_c t_l t_f t_s t_b
  echo "== extended check: $checkn correctly labelled pictures, $reps repetitions each"
  okcheck=$out/check-ok
  "$makefolder" "$okcheck" "$checkn" "${names[@]}" >/dev/null
  run_check "$okcheck"
  expect_check 0 "$checkn" 0
  run_lower_bound "$okcheck"
  run_file "$okcheck"
  # Each repetition times the check, the lower bound and `file` one right
  # after the other; the ratios are taken within the repetition.
  r_check_lb=() r_file_check=() times_check=() times_lb_check=() times_file=()
  for ((i = 0; i < reps; i++)); do
    t_c=$(seconds run_check "$okcheck")
    expect_check 0 "$checkn" 0
    t_l=$(seconds run_lower_bound "$okcheck")
    t_f=$(seconds run_file "$okcheck")
    times_check+=("$t_c") times_lb_check+=("$t_l") times_file+=("$t_f")
    r_check_lb+=("$(ratio "$t_c" "$t_l")")
    r_file_check+=("$(ratio "$t_f" "$t_c")")
  done
  printf '   check %8.3f s   lower bound %8.3f s   file --mime-type %8.3f s\n' \
    "$(median_of_list "${times_check[@]}")" "$(median_of_list "${times_lb_check[@]}")" \
    "$(median_of_list "${times_file[@]}")"
  rm -rf "$okcheck"

  echo "== extended check: $checkn mislabelled pictures, all renamed, $reps repetitions each"
  # GIF and JFIF under each other's extensions, and the other types under
  # .gif, .jpg and .jpeg; half of the names in capitals, some with spaces.
  mislabelled=(--mislabelled 50 --other 50 --upper 50 "${names[@]}")
  badcheck=$out/check-bad
  badloop=$out/loop-bad
  r_check_renamed=() times_check_bad=() times_loop=()
  for ((i = 0; i < reps; i++)); do
    # Both get the same folder anew, settled alike, and must leave the same
    # names.
    rm -rf "$badcheck" "$badloop"
    "$makefolder" "$badcheck" "$checkn" "${mislabelled[@]}" >/dev/null && settle "$badcheck"
    "$makefolder" "$badloop" "$checkn" "${mislabelled[@]}" >/dev/null && settle "$badloop"
    t_c=$(seconds run_check "$badcheck")
    expect_check 0 "$checkn" "$checkn"
    t_l=$(seconds run_rename_loop "$badloop")
    if [[ "$(cat "$out/loop.log")" != "$checkn pictures: renamed $checkn, failed 0" ]]; then
      echo "rename-loop did not rename all: $(cat "$out/loop.log")" >&2
      exit 1
    fi
    if [[ "$(ls "$badcheck")" != "$(ls "$badloop")" ]]; then
      echo "the check and rename-loop left different names in $badcheck and $badloop" >&2
      exit 1
    fi
    times_check_bad+=("$t_c") times_loop+=("$t_l")
    r_check_renamed+=("$(ratio "$t_c" "$t_l")")
  done
  run_check "$badcheck"
  expect_check 0 "$checkn" 0
  printf '   check %8.3f s   rename-loop %8.3f s\n' \
    "$(median_of_list "${times_check_bad[@]}")" "$(median_of_list "${times_loop[@]}")"
  rm -rf "$badcheck" "$badloop"

  tree_small=$((tree_n / 10))
  echo "== extended check -r: $tree_n pictures in 1000 folders and $tree_small in 100, $reps repetitions each"
  mkdir -p "$tree_base"
  trees=$(mktemp -d "$tree_base/trees.XXXXXX")
  tree_fs=$(df -T "$trees" | awk 'NR == 2 { print $2 }')
  "$makefolder" "$trees/big" "$tree_n" --folders 1000 "${names[@]}" >/dev/null
  "$makefolder" "$trees/small" "$tree_small" --folders 100 "${names[@]}" >/dev/null
  run_check -r "$trees/big"
  expect_check 0 "$tree_n" 0
  run_check -r "$trees/small"
  expect_check 0 "$tree_small" 0
  r_tree=() times_big=() times_small=()
  for ((i = 0; i < reps; i++)); do
    t_s=$(seconds run_check -r "$trees/small")
    expect_check 0 "$tree_small" 0
    t_b=$(seconds run_check -r "$trees/big")
    expect_check 0 "$tree_n" 0
    times_small+=("$t_s") times_big+=("$t_b")
    r_tree+=("$(ratio "$t_b" "$t_s")")
  done
  kib_tree=$(maxrss_check -r "$trees/big")
  expect_check 0 "$tree_n" 0
  kib_tree_small=$(maxrss_check -r "$trees/small")
  expect_check 0 "$tree_small" 0
  printf '   -r at %d: %8.3f s, %s KiB peak   -r at %d: %8.3f s, %s KiB peak (%s)\n' \
    "$tree_n" "$(median_of_list "${times_big[@]}")" "$kib_tree" \
    "$tree_small" "$(median_of_list "${times_small[@]}")" "$kib_tree_small" "$tree_fs"
  remove_tree "$trees"
}

# check_row TEXT VALUE OP LIMIT: a row of the goals table, as bench/run's.
check_row() {
  local met
  met=$(awk -v v="$2" -v l="$4" -v op="$3" \
    'BEGIN { print ((op == "<=" ? v <= l : v >= l) ? "yes" : "NO") }')
  printf '%-52s %12s %10s  %s\n' "$1" "$2" "$3 $4" "$met"
}

check_rows() {
  local goal=1.0
  (($(nproc) >= 8)) && goal=0.5
  echo "-- the extended check (-j $(jobs_of_check) of $(nproc) cores; the trees on $tree_fs)"
  check_row "check / lower bound at N=$checkn" "$(median_of_list "${r_check_lb[@]}")" "<=" "$goal"
  check_row "file --mime-type / check at N=$checkn" "$(median_of_list "${r_file_check[@]}")" ">=" 10
  check_row "$checkn renamed / rename-loop (lower bound + renames)" \
    "$(median_of_list "${r_check_renamed[@]}")" "<=" 2
  check_row "-r at $tree_n in 1000 folders / $tree_small in 100" "$(median_of_list "${r_tree[@]}")" "<=" 11
  check_row "peak memory of -r at $tree_n (MiB)" \
    "$(awk -v k="$kib_tree" 'BEGIN { printf "%.1f", k / 1024 }')" "<=" 64
}
