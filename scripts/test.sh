#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: each stage in
# scripts/test-stages runs in name order, and any failure fails the run.
source "$(dirname "$0")/lib/common.sh"
failed=()
for stage in "$PROJECT_DIR"/scripts/test-stages/*.sh; do
  name="$(basename "$stage" .sh)"
  echo "=== $name"
  start=$SECONDS
  if bash "$stage"; then
    echo "=== $name passed in $((SECONDS - start)) s"
  else
    echo "=== $name FAILED after $((SECONDS - start)) s"
    failed+=("$name")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "Failed stages: ${failed[*]}"
  exit 1
fi
echo "All test stages passed."
