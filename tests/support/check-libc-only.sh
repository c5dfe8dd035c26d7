#!/usr/bin/env bash
# Fails unless the ELF file's dynamic section needs nothing but libc (and the loader).
set -euo pipefail
binary=$1
needed=$(readelf -d "$binary" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
echo "NEEDED: ${needed//$'\n'/ }"
extra=$(grep -vE '^(libc\.so\.[0-9]+|ld-linux[-a-z0-9_]*\.so\.[0-9]+)$' <<<"$needed" || true)
if [ -n "$extra" ]; then
  echo "unexpected libraries: $extra" >&2
  exit 1
fi
grep -qE '^libc\.so\.' <<<"$needed"
