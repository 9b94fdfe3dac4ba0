#!/usr/bin/env bash
# Fails when R CMD check's log has an ERROR or a WARNING, or a NOTE whose
# check cran-comments.md does not name ("checking installed package size").
#   tools/check-notes.sh 00check.log cran-comments.md
set -euo pipefail
log=$1 comments=$2
if grep -E '^\* .* \.\.\. (ERROR|WARNING)' "$log"; then
  echo "check: an ERROR or a WARNING" >&2
  exit 1
fi
unexplained=0
while IFS= read -r check; do
  if grep -qF -- "$check" "$comments"; then
    echo "NOTE explained in $comments: $check"
  else
    echo "NOTE not explained in $comments: $check" >&2
    unexplained=1
  fi
done < <(sed -n 's/^\* \(checking .*\) \.\.\. \(\[[^]]*\] \)\{0,1\}NOTE$/\1/p' "$log")
grep -E '^Status: ' "$log"
exit "$unexplained"
