#!/usr/bin/env bash
# The sources follow .clang-format.
set -euo pipefail
cd "$(dirname "$0")/../.."
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run -Werror
echo "format: ok"
