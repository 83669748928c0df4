# The extended check's part of bench/run, sourced by it: the check of a
# folder (`typwacht DIR`, `typwacht -r DIR`) against the yardsticks of the
# same work. It uses bench/run's tools, folders and helpers (tw, makefolder,
# lowerbound, lowerboundmt, renameloop, out, base, reps, mid_pairs, names,
# seconds, median, ratio, settle, run_lower_bound, run_file) and defines:
#   measure_check          the runs, in the same paired way as the classic rows;
#   measure_check_million  the check over a flat million against its run at
#                          100,000 (bench/run calls it while its million is there);
#   check_rows             its rows of the goals table;
#   release_cold           unmounts the cold-cache file system, if mounted
#                          (bench/run calls it when it ends, however it ends).
#
#   - 20,000 correctly labelled pictures in one folder: the check against
#     lower-bound (the same probes on one thread), against lower-bound-mt
#     (the same probes on every core, each thread with a table of descriptors
#     of its own) and `file --mime-type`;
#   - 20,000 mislabelled pictures (GIF and JFIF under each other's
#     extensions, the other types under .gif, .jpg and .jpeg), all renamed:
#     the check against rename-loop (the lower bound and one plain rename per
#     picture, in one program) on a twin of the folder made alike, both of
#     which must end with the same names;
#   - -r over BENCH_TREE pictures (default 1,000,000) in 1,000 folders
#     against a tenth of them in 100 folders, each folder as large, for
#     linearity, and the peak memory of both;
#   - -r over trees of 1,000 folders with 20,000 and 200,000 pictures against
#     lower-bound-mt -r; on the 20,000 (folders of 20) the default -j and
#     -j of every core against -j 1;
#   - the cliffs: folders one picture apart around the sizes where the check
#     (and the classic run) change how they work;
#   - a flat million against 100,000: linearity and peak memory;
#   - cold: -r over 200,000 pictures in 1,000 folders on a file system
#     mounted afresh before every run, against `find | xargs -P file`.

# The threads the check probes on by default: the cores, at most 64.
jobs_of_check() {
  local cores
  cores=$(nproc)
  echo $((cores < 64 ? cores : 64))
}

# The size the goals of a folder are set for.
checkn=20000
# The pairs of folders one picture apart (bench/run's cliffs): around the
# most probes made before threads start in a folder of unknown or large
# size (16, scan/probe_threads), around the largest folder probed without
# threads (375 of these names: 16 KiB of entries on ext4, the same), and
# at 2,048, where the threads once changed their descriptor tables.
cliff_check=(${BENCH_CLIFF:-16 375 2047 2048})
# The cold tree: its pictures, and the image of the file system that holds
# it (in BENCH_DIR: the cold reads come from the disk it lies on).
cold_n=${BENCH_COLD:-200000}
cold_mount=
cold_device=
cold_image=

median_of_list() { printf '%s\n' "$@" | median; }

# german CMD...: runs CMD with the check speaking German, whatever the locale.
german() { LANGUAGE=de LANG=C.UTF-8 LC_ALL= LC_MESSAGES= "$@"; }

# The extended check prints its report to a file; its exit status and
# summary are checked, so that a broken run is not timed as a fast one. It
# speaks German for the summary's words below, whatever the locale.
run_check() {
  local status=0
  german "$tw" "$@" >"$out/check.log" 2>&1 || status=$?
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
run_bound_mt() { "$lowerboundmt" "$@" >"$out/bound.log"; }
# expect_bound N: the last lower-bound-mt found N pictures and no failure.
expect_bound() {
  local line
  line=$(cat "$out/bound.log")
  if [[ $line != "$1 pictures: "*", failed 0" ]]; then
    echo "lower-bound-mt did not find $1 pictures: $line" >&2
    exit 1
  fi
}

# maxrss_check ARGS...: runs the check as run_check does and prints its
# peak resident size in KiB.
maxrss_check() {
  local status=0
  german /usr/bin/time -f '%M' -o "$out/rss" "$tw" "$@" >"$out/check.log" 2>&1 || status=$?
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
  measure_check_flat
  measure_check_renamed
  measure_check_trees
  measure_check_cliffs
  measure_check_cold
}

measure_check_flat() {
  local i t_c t_l t_f
  echo "== extended check: $checkn correctly labelled pictures, $reps repetitions each"
  okcheck=$out/check-ok
  "$makefolder" "$okcheck" "$checkn" "${names[@]}" >/dev/null
  run_check "$okcheck"
  expect_check 0 "$checkn" 0
  run_lower_bound "$okcheck"
  run_file "$okcheck"
  local flat=(run_check "$okcheck") flat_ok=(expect_check 0 "$checkn" 0)
  local bound=(run_bound_mt "$okcheck") bound_ok=(expect_bound "$checkn")
  # Each repetition times the check, the lower bound and `file` one right
  # after the other, and the check and lower-bound-mt in MID_PAIRS pairs;
  # the ratios are taken within the repetition.
  r_check_lb=() r_file_check=() r_check_mt=() times_check=() times_lb_check=() times_file=() times_mt=()
  for ((i = 0; i < reps; i++)); do
    t_c=$(seconds run_check "$okcheck")
    expect_check 0 "$checkn" 0
    t_l=$(seconds run_lower_bound "$okcheck")
    t_f=$(seconds run_file "$okcheck")
    times_mt+=("$(seconds run_bound_mt "$okcheck")")
    expect_bound "$checkn"
    times_check+=("$t_c") times_lb_check+=("$t_l") times_file+=("$t_f")
    r_check_lb+=("$(ratio "$t_c" "$t_l")")
    r_file_check+=("$(ratio "$t_f" "$t_c")")
    r_check_mt+=("$(pair_ratio "$mid_pairs" flat flat_ok bound bound_ok)")
  done
  printf '   check %8.3f s   lower bound %8.3f s   lower-bound-mt %8.3f s   file --mime-type %8.3f s\n' \
    "$(median_of_list "${times_check[@]}")" "$(median_of_list "${times_lb_check[@]}")" \
    "$(median_of_list "${times_mt[@]}")" "$(median_of_list "${times_file[@]}")"
  rm -rf "$okcheck"
}

measure_check_renamed() {
  local i t_c t_l
  echo "== extended check: $checkn mislabelled pictures, all renamed, $reps repetitions each"
  # GIF and JFIF under each other's extensions, and the other types under
  # .gif, .jpg and .jpeg; half of the names in capitals, some with spaces.
  local mislabelled=(--mislabelled 50 --other 50 --upper 50 "${names[@]}")
  local badcheck=$out/check-bad badloop=$out/loop-bad
  r_check_renamed=()
  local times_check_bad=() times_loop=()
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
}

measure_check_trees() {
  local i t_s t_b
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
  r_tree=()
  local times_big=() times_small=()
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
  remove_tree "$trees/big"
  remove_tree "$trees/small"

  # Trees of 1,000 folders against the best the machine allows, and the
  # threads on folders of 20 pictures, where starting them may cost more
  # than they bring.
  echo "== extended check -r: 20000 and 200000 pictures in 1000 folders, against lower-bound-mt -r, $reps repetitions"
  local t20=$trees/t20000 t200=$trees/t200000
  "$makefolder" "$t20" 20000 --folders 1000 "${names[@]}" >/dev/null
  "$makefolder" "$t200" 200000 --folders 1000 "${names[@]}" >/dev/null
  local n
  for n in 20000 200000; do
    run_check -r "$trees/t$n"
    expect_check 0 "$n" 0
    run_bound_mt -r "$trees/t$n"
    expect_bound "$n"
  done
  local check20=(run_check -r "$t20") check20_ok=(expect_check 0 20000 0)
  local bound20=(run_bound_mt -r "$t20") bound20_ok=(expect_bound 20000)
  local check200=(run_check -r "$t200") check200_ok=(expect_check 0 200000 0)
  local bound200=(run_bound_mt -r "$t200") bound200_ok=(expect_bound 200000)
  local alone20=(run_check -r -j 1 "$t20") every20=(run_check -r -j "$(nproc)" "$t20")
  r_tree20_mt=() r_tree200_mt=() r_jobs_default=() r_jobs_every=()
  local times20=() times200=() times_mt20=() times_mt200=() times_alone=() times_every=()
  for ((i = 0; i < reps; i++)); do
    r_tree20_mt+=("$(pair_ratio "$mid_pairs" check20 check20_ok bound20 bound20_ok)")
    r_tree200_mt+=("$(pair_ratio "$mid_pairs" check200 check200_ok bound200 bound200_ok)")
    r_jobs_default+=("$(pair_ratio "$mid_pairs" check20 check20_ok alone20 check20_ok)")
    r_jobs_every+=("$(pair_ratio "$mid_pairs" every20 check20_ok alone20 check20_ok)")
    # The times themselves, for the record.
    times20+=("$(seconds "${check20[@]}")")
    expect_check 0 20000 0
    times_alone+=("$(seconds "${alone20[@]}")")
    expect_check 0 20000 0
    times_every+=("$(seconds "${every20[@]}")")
    expect_check 0 20000 0
    times_mt20+=("$(seconds "${bound20[@]}")")
    expect_bound 20000
    times200+=("$(seconds "${check200[@]}")")
    expect_check 0 200000 0
    times_mt200+=("$(seconds "${bound200[@]}")")
    expect_bound 200000
  done
  printf '   20000: -r %8.3f s, -r -j 1 %8.3f s, -r -j %d %8.3f s, lower-bound-mt -r %8.3f s\n' \
    "$(median_of_list "${times20[@]}")" "$(median_of_list "${times_alone[@]}")" "$(nproc)" \
    "$(median_of_list "${times_every[@]}")" "$(median_of_list "${times_mt20[@]}")"
  printf '   200000: -r %8.3f s, lower-bound-mt -r %8.3f s\n' \
    "$(median_of_list "${times200[@]}")" "$(median_of_list "${times_mt200[@]}")"
  remove_tree "$trees"
  trees=
}

# The cliffs: for each size n, folders of n and n + 1 pictures (the names
# of the other rows), timed in pairs.
measure_check_cliffs() {
  local i n
  echo "== cliffs of the check: folders of n and n + 1 pictures, $cliff_pairs pairs in each of $reps repetitions"
  declare -gA r_cliff_check=()
  for n in "${cliff_check[@]}"; do
    make_cliff "$n"
    make_cliff "$((n + 1))"
  done
  local more less more_ok less_ok
  for ((i = 0; i < reps; i++)); do
    for n in "${cliff_check[@]}"; do
      more=(run_check "$out/cliff$((n + 1))") more_ok=(expect_check 0 "$((n + 1))" 0)
      less=(run_check "$out/cliff$n") less_ok=(expect_check 0 "$n" 0)
      r_cliff_check[$n]+="$(pair_ratio "$cliff_pairs" more more_ok less less_ok) "
    done
  done
  for n in "${cliff_check[@]}"; do
    printf '   check at %d / at %d: %s\n' "$((n + 1))" "$n" "${r_cliff_check[$n]}"
  done
}

# measure_check_million MDIR M HIDIR HI: the check over the flat million
# (M pictures) in MDIR against its run over HIDIR (HI pictures, on the same
# file system), beside the same ratio of lower-bound-mt, and its peak
# memory.
measure_check_million() {
  local mdir=$1 m=$2 hidir=$3 hi=$4 i t_m t_hi b_m b_hi
  echo "== extended check: a flat $m against $hi, $reps repetitions each"
  run_check "$mdir"
  expect_check 0 "$m" 0
  run_check "$hidir"
  expect_check 0 "$hi" 0
  r_check_million=() r_check_million_mt=()
  local times_m=() times_hi=()
  for ((i = 0; i < reps; i++)); do
    t_hi=$(seconds run_check "$hidir")
    expect_check 0 "$hi" 0
    b_hi=$(seconds run_bound_mt "$hidir")
    expect_bound "$hi"
    t_m=$(seconds run_check "$mdir")
    expect_check 0 "$m" 0
    b_m=$(seconds run_bound_mt "$mdir")
    expect_bound "$m"
    times_m+=("$t_m") times_hi+=("$t_hi")
    r_check_million+=("$(ratio "$t_m" "$t_hi")")
    r_check_million_mt+=("$(ratio "$b_m" "$b_hi")")
  done
  kib_check_million=$(maxrss_check "$mdir")
  expect_check 0 "$m" 0
  check_million=$m check_million_hi=$hi
  check_million_fs=$(df -T "$mdir" | awk 'NR == 2 { print $2 }')
  printf '   check at %d: %8.3f s, %s KiB peak   at %d: %8.3f s (%s)\n' "$m" "$(median_of_list "${times_m[@]}")" \
    "$kib_check_million" "$hi" "$(median_of_list "${times_hi[@]}")" "$check_million_fs"
}

# release_cold: unmounts the cold-cache file system and frees its device.
release_cold() {
  if [[ -n "$cold_mount" ]] && mountpoint -q "$cold_mount"; then umount "$cold_mount" || true; fi
  if [[ -n "$cold_device" ]]; then losetup -d "$cold_device" 2>/dev/null || true; fi
  cold_device=
  [[ -n "$cold_image" ]] && rm -f "$cold_image"
  cold_image=
}

# remount_cold: the cold tree's file system mounted afresh, with nothing of
# it in the page cache: what the unmount leaves of the image's own pages
# (where the loop device does not bypass them) is dropped too.
remount_cold() {
  umount "$cold_mount"
  dd if="$cold_image" iflag=nocache count=0 status=none
  mount "$cold_device" "$cold_mount"
}

# cold_unmeasurable: why the cold row cannot be measured on this machine,
# or nothing when it can.
cold_unmeasurable() {
  if [[ $(id -u) != 0 ]]; then echo "it needs root (mount)"; return; fi
  local tool
  for tool in losetup mkfs.ext4 mount umount mountpoint file; do
    command -v "$tool" >/dev/null || { echo "no $tool"; return; }
  done
}

run_xargs_file() {
  find "$1" -type f \( -iname '*.gif' -o -iname '*.jpg' -o -iname '*.jpeg' \) -print0 |
    xargs -0 -r -P "$(nproc)" file --mime-type >"$out/file.log"
}
expect_xargs_file() {
  local lines
  lines=$(wc -l <"$out/file.log")
  if ((lines != $1)); then
    echo "find | xargs file printed $lines lines, not $1" >&2
    exit 1
  fi
}

measure_check_cold() {
  local i t_c t_x tree
  cold_why=$(cold_unmeasurable)
  if [[ -z "$cold_why" ]]; then
    echo "== cold: -r over $cold_n pictures in 1000 folders against find | xargs -P$(nproc) file, $reps repetitions"
    cold_image=$out/cold.img
    cold_mount=$out/cold
    mkdir -p "$cold_mount"
    # Room for the pictures (a block each) and an inode for every one.
    truncate -s 2G "$cold_image"
    # The loop device reads the image past the page cache where it can.
    cold_device=$(losetup --direct-io=on -f --show "$cold_image" 2>/dev/null ||
      losetup -f --show "$cold_image" 2>/dev/null) || cold_why="no loop device could be set up"
  fi
  if [[ -z "$cold_why" ]]; then
    if ! mkfs.ext4 -q -F -N $((cold_n + 50000)) -E lazy_itable_init=0,lazy_journal_init=0 "$cold_device" ||
      ! mount "$cold_device" "$cold_mount"; then
      cold_why="the image could not be made or mounted"
    fi
  fi
  if [[ -n "$cold_why" ]]; then
    echo "== cold: not measurable here: $cold_why"
    release_cold
    return
  fi
  cold_device_kind=$( (losetup --list --noheadings -O DIO "$cold_device" 2>/dev/null || echo ?) | tr -d ' ')
  tree=$cold_mount/tree
  "$makefolder" "$tree" "$cold_n" --folders 1000 "${names[@]}" >/dev/null
  # Every picture read once (the first read writes its access time), and
  # all of it on the disk before the first cold run.
  run_bound_mt -r "$tree"
  expect_bound "$cold_n"
  sync
  r_cold=()
  local times_c=() times_x=()
  for ((i = 0; i < reps; i++)); do
    # Each goes first in turn.
    if ((i % 2 == 0)); then
      remount_cold
      t_c=$(seconds run_check -r "$tree")
      expect_check 0 "$cold_n" 0
      remount_cold
      t_x=$(seconds run_xargs_file "$tree")
      expect_xargs_file "$cold_n"
    else
      remount_cold
      t_x=$(seconds run_xargs_file "$tree")
      expect_xargs_file "$cold_n"
      remount_cold
      t_c=$(seconds run_check -r "$tree")
      expect_check 0 "$cold_n" 0
    fi
    times_c+=("$t_c") times_x+=("$t_x")
    r_cold+=("$(ratio "$t_c" "$t_x")")
  done
  printf '   cold: -r %8.3f s   find | xargs -P%d file --mime-type %8.3f s (loop device direct I/O: %s)\n' \
    "$(median_of_list "${times_c[@]}")" "$(nproc)" "$(median_of_list "${times_x[@]}")" "$cold_device_kind"
  release_cold
}

# check_row TEXT VALUE OP LIMIT: a row of the goals table, as bench/run's.
check_row() {
  local met
  met=$(awk -v v="$2" -v l="$4" -v op="$3" \
    'BEGIN { print ((op == "<=" ? v <= l : v >= l) ? "yes" : "NO") }')
  printf '%-52s %12s %10s  %s\n' "$1" "$2" "$3 $4" "$met"
}
check_info_row() {  # check_info_row TEXT VALUE: a figure to read the others by, no goal
  printf '%-52s %12s %10s  %s\n' "$1" "$2" "-" "info"
}
mib_of() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

check_rows() {
  local goal=1.0 n
  (($(nproc) >= 8)) && goal=0.5
  echo "-- the extended check (-j $(jobs_of_check) of $(nproc) cores; the trees on $tree_fs)"
  check_row "check / lower bound at N=$checkn" "$(median_of_list "${r_check_lb[@]}")" "<=" "$goal"
  check_row "check / lower-bound-mt at N=$checkn" "$(median_of_list "${r_check_mt[@]}")" "<=" 1.3
  check_row "file --mime-type / check at N=$checkn" "$(median_of_list "${r_file_check[@]}")" ">=" 10
  check_row "$checkn renamed / rename-loop (lower bound + renames)" \
    "$(median_of_list "${r_check_renamed[@]}")" "<=" 2
  check_row "-r at $tree_n in 1000 folders / $tree_small in 100" "$(median_of_list "${r_tree[@]}")" "<=" 11
  check_row "peak memory of -r at $tree_n (MiB)" "$(mib_of "$kib_tree")" "<=" 64
  check_row "-r / lower-bound-mt -r, 20000 in 1000 folders" "$(median_of_list "${r_tree20_mt[@]}")" "<=" 1.3
  check_row "-r / lower-bound-mt -r, 200000 in 1000 folders" "$(median_of_list "${r_tree200_mt[@]}")" "<=" 1.3
  check_row "-r (default -j $(jobs_of_check)) / -r -j 1, folders of 20" "$(median_of_list "${r_jobs_default[@]}")" "<=" 1.0
  check_row "-r -j $(nproc) / -r -j 1, folders of 20" "$(median_of_list "${r_jobs_every[@]}")" "<=" 1.0
  for n in "${cliff_check[@]}"; do
    band_row "check at $((n + 1)) / at $n pictures" "$(median_of_list ${r_cliff_check[$n]})" 0.91 1.1
  done
  if [[ -n "${check_million:-}" ]]; then
    check_row "check at a flat $check_million / at $check_million_hi ($check_million_fs)" \
      "$(median_of_list "${r_check_million[@]}")" "<=" 11
    check_info_row "lower-bound-mt at $check_million / at $check_million_hi" \
      "$(median_of_list "${r_check_million_mt[@]}")"
    check_row "peak memory of the check at a flat $check_million (MiB)" "$(mib_of "$kib_check_million")" "<=" 64
  fi
  if [[ -n "$cold_why" ]]; then
    printf '%-52s %s\n' "cold -r at $cold_n / find | xargs -P$(nproc) file" "not measurable here ($cold_why)"
  else
    check_row "cold -r at $cold_n / find | xargs -P$(nproc) file" "$(median_of_list "${r_cold[@]}")" "<=" 1.0
  fi
}
