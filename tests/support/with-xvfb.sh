#!/bin/sh
# Runs a command against a private Xvfb server: the server picks a free display number itself
# (-displayfd), the command starts once the server accepts clients, with DISPLAY and XAUTHORITY
# set (and a session bus only when one is given), and the server is stopped afterwards. Exits with
# the command's exit code.
# QUORVEX_XVFB_ARGS replaces the default screen layout "-screen 0 1280x1024x24".
set -u
if [ $# -eq 0 ]; then
    echo "usage: $0 command [argument...]" >&2
    exit 2
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/xvfb.XXXXXX") || exit 1
xvfb_pid=""
command_pid=""
# shellcheck disable=SC2317 # run by the EXIT trap
cleanup() {
    if [ -n "$command_pid" ]; then
        kill "$command_pid" 2>/dev/null
        wait "$command_pid" 2>/dev/null
    fi
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null
        wait "$xvfb_pid" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# A random cookie keeps other local users off the server (its screen and its input). The entry
# is for any display number, since the server picks the number only once it starts.
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
if [ ${#cookie} -ne 32 ]; then
    echo "with-xvfb.sh: could not make an X authorization cookie" >&2
    exit 1
fi
XAUTHORITY="$work/Xauthority"
export XAUTHORITY
: >"$XAUTHORITY"
printf 'ffff 0000  0000  0012 4d49542d4d414749432d434f4f4b49452d31 0010 %s\n' "$cookie" |
    xauth -q -f "$XAUTHORITY" nmerge - || exit 1

: >"$work/display"
# shellcheck disable=SC2086
Xvfb -displayfd 3 -nolisten tcp -auth "$XAUTHORITY" ${QUORVEX_XVFB_ARGS:--screen 0 1280x1024x24} \
    3>"$work/display" 2>"$work/xvfb.log" </dev/null &
xvfb_pid=$!

# Xvfb writes the display number and a line end once it is ready.
display=""
tries=0
until read -r display <"$work/display" 2>/dev/null; do
    if ! kill -0 "$xvfb_pid" 2>/dev/null || [ "$tries" -ge 200 ]; then
        echo "with-xvfb.sh: Xvfb did not start" >&2
        cat "$work/xvfb.log" >&2
        exit 1
    fi
    tries=$((tries + 1))
    sleep 0.05
done
DISPLAY=":$display"
export DISPLAY

# No session bus unless one is given: with dbus-x11 installed, the first D-Bus use on this display
# would autolaunch one that outlives the command. A test that needs a bus starts its own.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ ! -S "${XDG_RUNTIME_DIR:-/nonexistent}/bus" ]; then
    DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-session-bus"
    export DBUS_SESSION_BUS_ADDRESS
fi

# In the background so that a signal reaches the traps at once; the explicit redirection keeps
# the command's standard input, which a background job would otherwise lose.
exec 4<&0
"$@" <&4 4<&- &
command_pid=$!
wait "$command_pid"
status=$?
command_pid=""
exit "$status"
