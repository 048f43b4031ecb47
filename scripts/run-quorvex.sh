#!/bin/sh
# Starts a built quorvex. Without a usable X display it runs inside a private Xvfb, which lives
# exactly as long as quorvex does, as does the session bus it gets when it has none. Builds
# nothing.
#
#   scripts/run-quorvex.sh [path/to/quorvex] [quorvex options...]
#
# The binary defaults to build/src/app/quorvex in the source tree. The exit status is quorvex's.
set -u

root=$(cd "$(dirname "$0")/.." && pwd)
binary="$root/build/src/app/quorvex"
case "${1:-}" in
"" | -*) ;;
*)
    binary=$1
    shift
    ;;
esac

if [ ! -f "$binary" ] || [ ! -x "$binary" ]; then
    echo "Quorvex binary not found or not executable: $binary (build it first)" >&2
    exit 1
fi

# Without xdpyinfo there is no way to check the display; trust it then.
if [ -n "${DISPLAY:-}" ]; then
    if ! command -v xdpyinfo >/dev/null 2>&1 || xdpyinfo >/dev/null 2>&1; then
        exec "$binary" "$@"
    fi
fi

if [ -z "${DISPLAY:-}" ]; then
    reason="No display found"
else
    reason="Display $DISPLAY cannot be opened"
fi

for tool in Xvfb xauth; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "$reason, and $tool is not installed (scripts/install-deps.sh installs it)" >&2
        exit 1
    fi
done

work=$(mktemp -d "${TMPDIR:-/tmp}/quorvex-xvfb.XXXXXX") || exit 1
xvfb_pid=""
bus_pid=""
quorvex_pid=""

# shellcheck disable=SC2317 # run by the EXIT trap
cleanup() {
    if [ -n "$bus_pid" ]; then
        kill "$bus_pid" 2>/dev/null
        wait "$bus_pid" 2>/dev/null
    fi
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null
        wait "$xvfb_pid" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT
# Passed on to quorvex while it runs; before that they just end the script (and the cleanup).
trap 'if [ -n "$quorvex_pid" ]; then kill -TERM "$quorvex_pid" 2>/dev/null; else exit 143; fi' TERM
trap 'if [ -n "$quorvex_pid" ]; then kill -INT "$quorvex_pid" 2>/dev/null; else exit 130; fi' INT
trap 'if [ -n "$quorvex_pid" ]; then kill -HUP "$quorvex_pid" 2>/dev/null; else exit 129; fi' HUP

# Only holders of this random cookie may use the server: no other local user can read its
# screen or send it input. The entry is for any display, as the number is known only later.
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
if [ ${#cookie} -ne 32 ]; then
    echo "Could not make an X authorization cookie" >&2
    exit 1
fi
export XAUTHORITY="$work/Xauthority"
: >"$XAUTHORITY"
printf 'ffff 0000  0000  0012 4d49542d4d414749432d434f4f4b49452d31 0010 %s\n' "$cookie" |
    xauth -q -f "$XAUTHORITY" nmerge - || exit 1

# Xvfb picks a free display itself and writes its number once it accepts connections.
: >"$work/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -auth "$XAUTHORITY" \
    3>"$work/display" </dev/null >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!

tries=0
while ! grep -q '^[0-9][0-9]*$' "$work/display" 2>/dev/null; do
    if ! kill -0 "$xvfb_pid" 2>/dev/null || [ $tries -ge 100 ]; then
        echo "$reason, and a private Xvfb could not be started:" >&2
        cat "$work/xvfb.log" >&2
        exit 1
    fi
    tries=$((tries + 1))
    sleep 0.1
done
number=$(head -n 1 "$work/display")
export DISPLAY=":$number"

# Without a session bus, Qt's first D-Bus call would autolaunch one (dbus-x11) that outlives
# quorvex. The private session gets a bus of its own instead, ended with it, or else none at all.
# The bus starts no services, so nothing it would start can outlive it either.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && [ ! -S "${XDG_RUNTIME_DIR:-/nonexistent}/bus" ]; then
    if command -v dbus-daemon >/dev/null 2>&1; then
        cat >"$work/bus.conf" <<EOF
<busconfig>
  <type>session</type>
  <listen>unix:path=$work/bus</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
EOF
        : >"$work/bus-address"
        dbus-daemon --config-file="$work/bus.conf" --nofork --nopidfile --print-address=3 \
            3>"$work/bus-address" </dev/null >/dev/null 2>"$work/dbus.log" &
        bus_pid=$!
        tries=0
        while ! grep -q '^unix:' "$work/bus-address" 2>/dev/null; do
            if ! kill -0 "$bus_pid" 2>/dev/null || [ $tries -ge 100 ]; then
                kill "$bus_pid" 2>/dev/null
                wait "$bus_pid" 2>/dev/null
                bus_pid=""
                break
            fi
            tries=$((tries + 1))
            sleep 0.1
        done
    fi
    if [ -n "$bus_pid" ]; then
        DBUS_SESSION_BUS_ADDRESS=$(head -n 1 "$work/bus-address")
    else
        DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus"
    fi
    export DBUS_SESSION_BUS_ADDRESS
fi

echo "$reason: starting Quorvex inside a private Xvfb on :$number" >&2

# A background job's input is /dev/null unless given another descriptor; hand it the script's
# own input through fd 9, so the console wizard can still read the terminal.
exec 9<&0
"$binary" "$@" <&9 9<&- &
quorvex_pid=$!
# wait returns early when a trapped signal arrives; wait again until quorvex has really ended.
status=0
while :; do
    wait "$quorvex_pid" 2>/dev/null
    status=$?
    kill -0 "$quorvex_pid" 2>/dev/null || break
done
quorvex_pid=""
exit "$status"
