# Sourced by the test scripts that serve ports with programs in the
# background: every child noted with note_child is ended when the script
# ends, however it ends, and waited for, so that what it removes as it ends
# (an owsim its link and lock file) is gone before anything after the script
# runs. end_children is the EXIT trap; a script with more to clean up calls it
# from a trap of its own.
children=()

note_child() {
  children+=("$1")
}

end_children() {
  for pid in "${children[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${children[@]}"; do
    wait "$pid" 2>/dev/null || true
  done
}

trap end_children EXIT
