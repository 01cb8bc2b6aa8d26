#!/bin/bash
# Fails when a source is not in the layout scripts/format.sh gives it, or when the lint rules (eslint.config.js
# and the import boundaries, through scripts/lint.mjs) find a problem. Prints each finding.
set -uo pipefail
cd "$(dirname "$0")/.."
source scripts/format-files.sh
status=0

# Prettier reads the files while ESLint builds the project's types: the two take turns on no core.
layout=$(mktemp)
trap 'rm -f "$layout"' EXIT
prettier_pid=
if [ -x node_modules/.bin/prettier ]; then
  { web_files | xargs -0 -r node_modules/.bin/prettier --check --log-level warn >"$layout" 2>&1; } &
  prettier_pid=$!
else
  echo "lint: Prettier is not in node_modules; the layout of the TypeScript and JavaScript files is not checked."
fi

unformatted=$(cpp_files | xargs -0 -r clang-format --style=file --dry-run 2>&1 | grep -c 'warning:' || true)
if [ "$unformatted" -gt 0 ]; then
  cpp_files | xargs -0 -r clang-format --style=file --dry-run 2>&1 | grep 'warning:' | cut -d: -f1 | sort -u |
    sed 's/$/: not formatted (run scripts\/format.sh)/'
  status=1
fi

node scripts/lint.mjs || status=1

if [ -n "$prettier_pid" ]; then
  wait "$prettier_pid" || status=1
  cat "$layout"
fi
[ "$status" -eq 0 ] && echo "lint: passed" || echo "lint: failed"
exit "$status"
