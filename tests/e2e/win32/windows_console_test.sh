#!/usr/bin/env bash
# The Agenda tool in a real console under Wine, as a command prompt shows it:
# tmux gives Wine a terminal, so the tool's standard streams are a console,
# and the screen must show every name exactly as written.
#   windows_console_test.sh WINE_RUN PREFIX TOOL.exe
set -euo pipefail
wine_run=$1 prefix=$2 tool=$3
session="quenvo-console-$$"
dir=$(mktemp -d)
trap 'tmux kill-session -t "$session" 2>/dev/null || true; rm -rf "$dir"' EXIT

names=("Export_Köln_11_2023.csv" "Grüße_Straße_048274_11_2023.csv"
       "東京_048274_11_2023.csv" "Export_📄_048274_11_2023.csv")
for name in "${names[@]}"; do
  printf '4711;U;;;8,0\r\n' > "$dir/$name"
done

tmux new-session -d -s "$session" -x 200 -y 60 \
  "cd '$dir' && '$wine_run' '$prefix' '$tool'; echo \"END \$?\"; sleep 600"
screen=""
for _ in $(seq 1 600); do
  screen=$(tmux capture-pane -t "$session" -p)
  grep -q '^END ' <<<"$screen" && break
  sleep 0.1
done

# Wine's terminal bridge turns each half of a UTF-16 surrogate pair into
# U+FFFD on its own, whoever writes it, so beyond the Basic Multilingual
# Plane the screen here shows two of them where Windows shows the emoji.
wine_screen_name() { printf '%s' "${1//📄/$'\xef\xbf\xbd\xef\xbf\xbd'}"; }

status=0
grep -q '^END 0$' <<<"$screen" || { echo "the tool did not end with status 0"; status=1; }
for name in "${names[@]}"; do
  if ! grep -qF " Reading file $name" <<<"$screen" &&
     ! grep -qF " Reading file $(wine_screen_name "$name")" <<<"$screen"; then
    echo "not shown as written: Reading file $name"
    status=1
  fi
done
# The log file has the same lines as bytes, whatever the console showed.
for name in "${names[@]}"; do
  grep -qF " Reading file $name" "$dir/log.txt" || { echo "missing in log.txt: $name"; status=1; }
done
if [ "$status" != 0 ]; then
  echo "--- screen:"; echo "$screen"
fi
exit "$status"
