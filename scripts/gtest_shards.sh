#!/usr/bin/env bash
# Runs a GoogleTest program as N processes at a time that share out its test
# cases (GoogleTest's sharding: the k-th case of the filtered list runs in
# shard k mod S, so every case runs exactly once).  There are S = 4 N shards
# (GTEST_SHARDS_PER_JOB sets the 4), each started when a process ends, so
# that a few long cases do not leave one processor idle while another works
# through them.  Each line of output carries its shard's number.  Fails when
# any shard fails, and then ends with the last lines of each failed shard,
# so that the end of a long log says what failed.
#   scripts/gtest_shards.sh N program [arguments...]
set -euo pipefail
n=$1
shift
if [ "$n" -le 1 ]; then
  exec "$@"
fi
shards=$((n * ${GTEST_SHARDS_PER_JOB:-4}))
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
# One shard, in a process of its own (started with &).
run_shard() {
  local i=$1
  shift
  set +e
  GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$i "$@" 2>&1 | sed -u "s|^|[$((i + 1))/$shards] |" |
    tee "$logs/$i.log"
  local rc=${PIPESTATUS[0]}
  if [ "$rc" -ne 0 ]; then
    echo "gtest_shards: shard $((i + 1)) of $shards failed (exit $rc)" >&2
    echo "$rc" > "$logs/$i.failed"
  fi
  return "$rc"
}
status=0
running=0
next=0
while [ "$next" -lt "$shards" ] || [ "$running" -gt 0 ]; do
  while [ "$running" -lt "$n" ] && [ "$next" -lt "$shards" ]; do
    run_shard "$next" "$@" &
    running=$((running + 1))
    next=$((next + 1))
  done
  wait -n || status=1
  running=$((running - 1))
done
for f in "$logs"/*.failed; do
  [ -e "$f" ] || continue
  i=$(basename "$f" .failed)
  echo "gtest_shards: shard $((i + 1)) of $shards failed (exit $(cat "$f")); its last lines:"
  tail -n 40 "$logs/$i.log"
done
exit $status
