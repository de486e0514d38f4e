# Sourced by scripts/demo.sh (and by tests/scripts/demo_scripts_test.sh): what
# the demo starts in the background, and how the demo's end stops it.

# What to end when the demo ends: a program's pid, or "-<pgid>" for a job
# that starts programs of its own (a timed order's sleep and curl).
pids=()
# Commands the demo.d scripts add to undo what they set up (a started
# daemon, an OS print queue); run in reverse order when the demo ends.
undo=()

# Runs "$@" in the background as a process group of its own and notes the
# group: the demo's end then stops the job together with what it started,
# not only the subshell (its sleep would run on, and its order arrive later).
demo_background_group() {
  local monitor_was_on=0
  [[ $- == *m* ]] && monitor_was_on=1
  set -m
  "$@" &
  pids+=("-$!")
  [ "$monitor_was_on" = 1 ] || set +m
}

cleanup() {
  for p in "${pids[@]}"; do kill -- "$p" 2>/dev/null || true; done
  for ((i = ${#undo[@]} - 1; i >= 0; i--)); do eval "${undo[i]}" || true; done
}
