#!/usr/bin/env bash
# Fails when a project include breaks the layering: layers only call down.
#   Platform/                 may include Platform/ and Services/Core/
#   Services/, Models/        may include Platform/, Services/, Models/
#   App/Models, App/Settings, App/Projects
#                             may also include App/Models, App/Settings, App/Projects
#   KXDesignKit/              may include all of the above and KXDesignKit/
#   App/ (shell), Views/      may include anything of the project
# Usage: check-layering.sh <repository root>
set -euo pipefail
cd "$1"

allowed_for() {
  case $1 in
    Platform/*) echo 'Platform/|Services/Core/' ;;
    Services/*|Models/*) echo 'Platform/|Services/|Models/' ;;
    App/Models/*|App/Settings/*|App/Projects/*) echo 'Platform/|Services/|Models/|App/(Models|Settings|Projects)/' ;;
    KXDesignKit/*) echo 'Platform/|Services/|Models/|App/(Models|Settings|Projects)/|KXDesignKit/' ;;
    *) echo '' ;;
  esac
}

status=0
while IFS= read -r -d '' file; do
  file=${file#./}
  allowed=$(allowed_for "$file")
  [ -n "$allowed" ] || continue
  while IFS= read -r line; do
    target=$(sed -E 's/^[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]+"([^"]+)".*/\1/' <<<"$line")
    # Only project paths (a top folder of this repository) are checked.
    case $target in
      Platform/*|Services/*|Models/*|App/*|Views/*|KXDesignKit/*) ;;
      *) continue ;;
    esac
    if ! grep -qE "^($allowed)" <<<"$target"; then
      echo "$file:${line%%:*}: includes $target" >&2
      status=1
    fi
  done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]+"' "$file" || true)
done < <(find ./Platform ./Services ./Models ./App ./KXDesignKit -type f \( -name '*.h' -o -name '*.cpp' \) -print0)

[ $status -eq 0 ] && echo "layering holds"
exit $status
