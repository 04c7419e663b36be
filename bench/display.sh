# Sourced by the benchmarks that need a display. Unless DISPLAY is set, starts a private Xvfb
# that picks a free display number itself (a number picked at random may be taken by another
# run's server, and then this one never starts) and waits until it takes clients. Sets
# `own_display` to its process for the caller's exit trap.
own_display=""
if [ -z "${DISPLAY:-}" ]; then
  display_number_file="$(mktemp)"
  # The server writes its number to the descriptor once it listens.
  Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$display_number_file" >/dev/null 2>&1 &
  own_display=$!
  for _ in $(seq 300); do
    grep -q . "$display_number_file" && break
    kill -0 "$own_display" 2>/dev/null || break
    sleep 0.1
  done
  display_number="$(head -n 1 "$display_number_file")"
  rm -f "$display_number_file"
  if [ -z "$display_number" ]; then
    kill "$own_display" 2>/dev/null || true
    echo "Xvfb did not start within 30 s" >&2
    exit 1
  fi
  export DISPLAY=":$display_number"
fi
