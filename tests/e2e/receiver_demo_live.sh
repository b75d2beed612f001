#!/bin/sh
# receiver_demo's live mode fed as a person would type: the stand-in must get the lines, the demo must connect
# the presenter's PC on READY (closing a presenter whose PC never connected brings no VNCEXIT, so the wait
# fails), and the end by `quit` must end the receiver well.
#   receiver_demo_live.sh RECEIVER_DEMO PORT OUTPUT_DIR
status=0
log=$("$1" --live="$2" "$3" <<'COMMANDS'
show Alice P
close Alice
wait VNCEXIT 30
quit
COMMANDS
) || status=$?
printf '%s\n' "$log"
[ "$status" -eq 0 ] || exit 1
case $log in
*"xtightvncviewer 127.0.0.1::$2"*"<- READY "*" Alice 127.0.0.1"*"<- VNCEXIT Alice 127.0.0.1"*) ;;
*) echo "the viewer command, READY or VNCEXIT for Alice missing" && exit 1 ;;
esac
