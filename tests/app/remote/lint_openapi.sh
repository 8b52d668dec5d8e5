#!/usr/bin/env bash
# The OpenAPI description linted by a real linter from the npm registry, at a pinned version,
# installed on first use into a folder of the build tree; every warning counts as an error
# (redocly.yaml). Usage: lint_openapi.sh BUILD_DIR OPENAPI_FILE [--install-only]
set -euo pipefail
build=$1
openapi=$2
here=$(cd "$(dirname "$0")" && pwd)
version=2.83.0
tools="$build/npm-tools"
linter="$tools/node_modules/.bin/redocly"
installed=$(node -p "require('$tools/node_modules/@redocly/cli/package.json').version" 2>/dev/null || true)
if [ "$installed" != "$version" ]; then
    mkdir -p "$tools"
    npm install --prefix "$tools" --no-audit --no-fund --no-save "@redocly/cli@$version" >&2
fi
if [ "${3:-}" = "--install-only" ]; then
    exit 0
fi
cd "$tools"
exec "$linter" lint --config "$here/redocly.yaml" "$openapi"
