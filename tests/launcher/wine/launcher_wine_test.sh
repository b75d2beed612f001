#!/usr/bin/env bash
# The Windows launcher end to end under wine, with no display (wine's null graphics driver), in a wine prefix
# of its own that is removed afterwards:
#   - a directory is presented as removable drive R: (registry drive type "floppy") labelled "disk one",
#     holding the recorder program as setup\run.exe;
#   - a helper program opens a visible "CabinetWClass" window titled "Disk One (R:)", as Explorer would;
#   - the launcher, given "disk one@setup\run.exe", must start the recorder, close the window and end by
#     itself.
# Every wine step is bounded by `timeout`; the prefix's wine processes are ended at the end.
#   launcher_wine_test.sh QSCDLauncher.exe run_recorder.exe window_opener.exe
set -euo pipefail

launcher=$(realpath "$1")
recorder=$(realpath "$2")
opener=$(realpath "$3")

work=$(mktemp -d "${TMPDIR:-/tmp}/launcher-wine.XXXXXX")
export WINEPREFIX="$work/prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=" # no Mono or Gecko installer prompts
unset DISPLAY WAYLAND_DISPLAY

opener_pid=""
cleanup() {
  # Only this prefix's server and the processes it runs.
  timeout 30 wineserver -k 2>/dev/null || true
  if [ -n "$opener_pid" ]; then kill "$opener_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "FAIL: $*" >&2; exit 1; }
step() { echo "-- $*"; }

# Waits up to $2 seconds for file $1 to hold the line $3.
await_line() {
  local deadline=$((SECONDS + $2))
  until grep -qx "$3" "$1" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

step "a new wine prefix with the null graphics driver"
timeout 180 wine wineboot --init >/dev/null 2>&1 || fail "wineboot did not finish"
timeout 60 wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1 ||
  fail "could not select the null graphics driver"

step "a removable volume R: labelled \"disk one\""
volume="$work/volume"
mkdir -p "$volume/setup"
printf 'disk one\n' >"$volume/.windows-label"
cp "$recorder" "$volume/setup/run.exe"
[ ! -e "$WINEPREFIX/dosdevices/r:" ] || fail "drive R: already exists in the new prefix"
ln -s "$volume" "$WINEPREFIX/dosdevices/r:"
timeout 60 wine reg add 'HKLM\Software\Wine\Drives' /v r: /d floppy /f >/dev/null 2>&1 ||
  fail "could not make R: a floppy drive"
# The drive types are read when wine starts: let this server end so the next start sees the change.
timeout 60 wineserver -w || fail "wineserver did not end"

step "an Explorer window for the volume"
record="$work/opener.txt"
(cd "$work" && exec timeout 120 wine "$opener" CabinetWClass "Disk One (R:)" opener.txt 90) >/dev/null 2>&1 &
opener_pid=$!
await_line "$record" 60 open || fail "the Explorer-like window did not open"

step "the launcher"
# WinMain receives the text after the program's name as it is; wine joins the arguments with a blank, so
# the label keeps its blank and gets no quotes.
set +e
(cd "$work" && timeout 60 wine "$launcher" disk 'one@setup\run.exe') >/dev/null 2>&1
status=$?
set -e
[ "$status" -ne 124 ] || fail "the launcher did not end by itself"
[ "$status" -eq 0 ] || fail "the launcher ended with status $status"

step "the window closed, the file started"
set +e
wait "$opener_pid" # bounded: the opener runs under timeout and gives up by itself
opener_status=$?
set -e
opener_pid=""
grep -qx closed "$record" || fail "the window was not closed (record: $(tr '\n' ' ' <"$record"))"
[ "$opener_status" -eq 0 ] || fail "the window opener ended with status $opener_status"
# The started program runs on its own: wait for every process of the prefix to end.
timeout 60 wineserver -w || fail "wine processes still running"
[ -f "$volume/setup/ran.txt" ] || fail "setup\\run.exe was not started"
ran=$(tr -d '\r\n' <"$volume/setup/ran.txt")
[ "${ran^^}" = 'R:\SETUP\RUN.EXE' ] || fail "the started program was $ran, not R:\\SETUP\\RUN.EXE"
echo "PASS: started $ran, closed the volume's window, ended by itself"
