#!/usr/bin/env bash
# Runs a GoogleTest program as N processes at once that share out its test
# cases (GoogleTest's sharding: the k-th case of the filtered list runs in
# process k mod N, so every case runs exactly once).  Each line of output
# carries its process's number.  Fails when any process fails.
#   scripts/gtest_shards.sh N program [arguments...]
set -euo pipefail
n=$1
shift
if [ "$n" -le 1 ]; then
  exec "$@"
fi
pids=()
for ((i = 0; i < n; i++)); do
  ( GTEST_TOTAL_SHARDS=$n GTEST_SHARD_INDEX=$i "$@" 2>&1 | sed -u "s|^|[$((i + 1))/$n] |" ) &
  pids+=($!)
done
status=0
for ((i = 0; i < n; i++)); do
  rc=0
  wait "${pids[$i]}" || rc=$?
  if [ "$rc" -ne 0 ]; then
    echo "gtest_shards: process $((i + 1)) of $n failed (exit $rc)" >&2
    status=1
  fi
done
exit $status
