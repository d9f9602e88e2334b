# Sourced by the end-to-end scripts: check runs a condition and counts it;
# checks_done prints the tally and gives the script's status.
failures=0 passed=0
check() {  # check <description> <condition...>
  local what=$1; shift
  if "$@"; then passed=$((passed + 1)); else echo "FAIL: $what"; failures=$((failures + 1)); fi
}
checks_done() {  # checks_done <name>
  echo "$1: $passed passed, $failures failed"
  [ "$failures" -eq 0 ]
}
