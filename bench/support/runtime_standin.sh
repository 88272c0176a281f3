# Sourced by the bench scripts that put curl beside a benchmark, called with the script's own
# arguments (<benchmark binary> <stand-in binary>): sets `bench` and `standin`, checks curl is
# there, starts the runtime stand-in program on a free port, sets `url` to its base URL and `tmp`
# to a scratch folder, and stops the stand-in (and removes the folder) when the script exits.
# Usage: . "$(dirname "${BASH_SOURCE[0]}")/../support/runtime_standin.sh"; start_runtime_standin "$@"
start_runtime_standin() {
  bench="${1:?usage: $0 <benchmark binary> <stand-in binary>}"
  standin="${2:?usage: $0 <benchmark binary> <stand-in binary>}"
  command -v curl >/dev/null || { echo "curl not found" >&2; exit 2; }
  tmp="$(mktemp -d)"
  "$standin" --port 0 >"$tmp/url" 2>/dev/null &
  standin_pid=$!
  trap 'kill "$standin_pid" 2>/dev/null; wait "$standin_pid" 2>/dev/null; rm -rf "$tmp"' EXIT
  until [ -s "$tmp/url" ]; do kill -0 "$standin_pid" || exit 1; sleep 0.05; done
  url="$(head -1 "$tmp/url")"
}
