# Timing helpers the benchmark scripts source.
#   median            reads numbers, one a line, and prints their median
#   now               the time in seconds, with nanoseconds
#   timed KEY CMD...  runs CMD and adds its seconds to times[KEY]
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
now() { date +%s.%N; }
declare -A times
timed() {
  local key=$1; shift
  local t0 t1
  t0=$(now); "$@"; t1=$(now)
  times[$key]+="$(echo "$t1 - $t0" | bc) "
}
