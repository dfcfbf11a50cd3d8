# Sourced by the checks' own tests.
# judge NAME WANTED-STATUS STATUS OUTPUT-FILE [TEXT THE OUTPUT MUST HOLD ...]
# prints "ok NAME", or what is wrong with the output and adds one to $failures.
judge() {
  local name=$1 want=$2 status=$3 out=$4
  shift 4
  if [ "$status" -ne "$want" ]; then
    echo "FAIL $name: status $status, expected $want"
    sed 's/^/  /' "$out"
    failures=$((failures + 1))
    return
  fi
  local needle
  for needle in "$@"; do
    if ! grep -qF -- "$needle" "$out"; then
      echo "FAIL $name: the output lacks: $needle"
      sed 's/^/  /' "$out"
      failures=$((failures + 1))
      return
    fi
  done
  echo "ok $name"
}
