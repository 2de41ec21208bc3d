# Timing helpers the benchmark scripts source.
#   median            reads numbers, one a line, and prints their median
#   now               the time in seconds, with nanoseconds
#   timed KEY CMD...  runs CMD and adds its seconds to times[KEY]
#   bench_tree WORK FILES KIND
#                     sets tree (the folder TREE when set, else a tree of
#                     make_tree.py made in WORK), files and megabytes
#   unseal_info FILE... takes the seals out of XML info files, in place
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
now() { date +%s.%N; }
declare -A times
timed() {
  local key=$1; shift
  local t0 t1
  t0=$(now); "$@"; t1=$(now)
  times[$key]+="$(echo "$t1 - $t0" | bc) "
}
bench_tree() {
  if [ -n "${TREE:-}" ]; then
    tree=$(cd "$TREE" && pwd)
  else
    tree="$1/tree"
    python3 "$(dirname "${BASH_SOURCE[0]}")/make_tree.py" "$tree" "$2" "$3"
  fi
  files=$(find "$tree" -type f | wc -l)
  megabytes=$(du -sm "$tree" | cut -f1)
}
unseal_info() {
  python3 - "$@" <<'PY'
import plistlib, sys
for path in sys.argv[1:]:
    d = plistlib.load(open(path, 'rb'))
    d.pop('ArchiveSeals', None)
    plistlib.dump(d, open(path, 'wb'))
PY
}
