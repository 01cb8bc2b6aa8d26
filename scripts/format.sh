#!/bin/bash
# Rewrites the sources in the project's layout: C++ with clang-format (.clang-format), the interface and the
# scripts with Prettier (.prettierrc.json) when it is installed. scripts/lint.sh checks the same.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/format-files.sh

cpp_files | xargs -0 -r clang-format -i --style=file
if [ -x node_modules/.bin/prettier ]; then
  web_files | xargs -0 -r node_modules/.bin/prettier --write --log-level warn
else
  echo "format: Prettier is not in node_modules; the TypeScript and JavaScript files were left as they are."
fi
