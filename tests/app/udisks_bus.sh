#!/usr/bin/env bash
# Runs a test program against a udisks2 daemon of its own, as root: a system-type message bus on a
# private socket (the machine's own system bus, if one runs, is left alone), udisksd on that bus, and
# two read-only loop devices over a small FAT16 image holding one deleted file. The program finds them
# in its environment:
#   DBUS_SYSTEM_BUS_ADDRESS  the private bus
#   QUORVEL_UDISKS_DEVICES   the two loop devices, separated by a space
#   QUORVEL_UDISKS_IMAGE     the image file
#   QUORVEL_UDISKS_DELETED   a copy of the deleted file's contents, named as the file was
# Everything is undone when the script ends, however it ends. Where this machine cannot do it (not
# root, no loop devices, no udisksd) the script says why and exits 77, which ctest reports as skipped;
# with CI=true, where the tests run as root with the test packages installed, that is a failure.
#   udisks_bus.sh PROGRAM [ARGUMENTS...]
set -uo pipefail

skip() {
    if [ "${CI:-}" = true ]; then
        echo "udisks_bus: CI runs as root with the test packages, so this must run there: $*" >&2
        exit 1
    fi
    echo "SKIPPED: $*"
    exit 77
}

[ $# -ge 1 ] || { echo "usage: $0 PROGRAM [ARGUMENTS...]" >&2; exit 2; }
[ "$(id -u)" = 0 ] || skip "not root: loop devices and a udisksd of our own need root"
udisksd=/usr/libexec/udisks2/udisksd
[ -x "$udisksd" ] || skip "no $udisksd (package udisks2)"
for tool in dbus-daemon dbus-send losetup mkfs.fat mcopy mdel; do
    command -v "$tool" >/dev/null || skip "no $tool"
done

work=$(mktemp -d /tmp/quorvel-udisks.XXXXXX) || skip "no temporary folder"
# The test also runs a part as an unprivileged user, who must reach the bus's socket.
chmod 755 "$work"
bus_pid=""
daemon_pid=""
loops=()
node_modes=()
made_paths=()  # udev database entries and folders this script made, removed in reverse order

stop() {
    local pid=$1
    [ -n "$pid" ] || return 0
    kill -TERM "$pid" 2>/dev/null || return 0
    for _ in $(seq 50); do
        kill -0 "$pid" 2>/dev/null || return 0
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
}

cleanup() {
    stop "$daemon_pid"
    stop "$bus_pid"
    local i
    for i in "${!loops[@]}"; do
        # The test makes the nodes unreadable for a while; loop nodes outlive their binding.
        [ -n "${node_modes[$i]:-}" ] && chmod "${node_modes[$i]}" "${loops[$i]}" 2>/dev/null
        losetup --detach "${loops[$i]}" 2>/dev/null
    done
    for ((i = ${#made_paths[@]} - 1; i >= 0; i--)); do
        if [ -d "${made_paths[$i]}" ]; then
            rm -rf "${made_paths[$i]}"
        else
            rm -f "${made_paths[$i]}"
        fi
    done
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The card: FAT16 with a file kept and a file deleted, whose contents the test expects back.
image=$work/card.img
deleted=$work/lost-picture.jpg
truncate -s 16M "$image"
mkfs.fat -F 16 -n UDISKSCARD "$image" >/dev/null || skip "mkfs.fat failed"
head -c 20000 /dev/urandom >"$deleted"
printf 'kept\n' >"$work/kept.txt"
if ! mcopy -i "$image" "$work/kept.txt" ::/kept.txt || ! mcopy -i "$image" "$deleted" ::/lost-picture.jpg ||
    ! mdel -i "$image" ::/lost-picture.jpg; then
    skip "mtools could not write the image"
fi

for _ in 1 2; do
    loop=$(losetup --find --show --read-only "$image" 2>&1) || skip "no loop device: $loop"
    loops+=("$loop")
    node_modes+=("$(stat -c %a "$loop")")
done

# udisksd lists only the devices that udev has seen through. With udevd running it has; without it
# (containers, build machines) each loop device gets the database entry udevd would have written.
mkpath() {
    local dir=$1
    [ -d "$dir" ] && return 0
    mkpath "$(dirname "$dir")"
    mkdir "$dir" && made_paths+=("$dir")
}
if [ -S /run/udev/control ] && command -v udevadm >/dev/null; then
    udevadm settle --timeout=20 2>/dev/null
fi
for loop in "${loops[@]}"; do
    entry=/run/udev/data/b$((0x$(stat -c %t "$loop"))):$((0x$(stat -c %T "$loop")))
    if [ ! -e "$entry" ]; then
        mkpath /run/udev/data || skip "cannot write /run/udev/data"
        printf 'I:%s\n' "$(date +%s%6N)" >"$entry" && made_paths+=("$entry")
    fi
done
[ -d /run/udisks2 ] || made_paths+=(/run/udisks2)  # udisksd keeps its state there

# A system bus of our own: the system's service policies, no activation, a socket in the work folder.
cat >"$work/bus.conf" <<EOF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>system</type>
  <listen>unix:path=$work/system_bus_socket</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow user="*"/>
    <deny own="*"/>
    <deny send_type="method_call"/>
    <allow send_type="signal"/>
    <allow send_requested_reply="true" send_type="method_return"/>
    <allow send_requested_reply="true" send_type="error"/>
    <allow receive_type="method_call"/>
    <allow receive_type="method_return"/>
    <allow receive_type="error"/>
    <allow receive_type="signal"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Introspectable"/>
    <allow send_destination="org.freedesktop.DBus" send_interface="org.freedesktop.DBus.Properties"/>
  </policy>
  <includedir>/usr/share/dbus-1/system.d</includedir>
  <includedir>/etc/dbus-1/system.d</includedir>
</busconfig>
EOF
dbus-daemon --config-file="$work/bus.conf" --nofork --nopidfile --print-address=1 >"$work/address" \
    2>"$work/bus.log" &
bus_pid=$!
address=""
for _ in $(seq 100); do
    address=$(head -n 1 "$work/address" 2>/dev/null)
    [ -n "$address" ] && break
    kill -0 "$bus_pid" 2>/dev/null || break
    sleep 0.1
done
[ -n "$address" ] || skip "dbus-daemon did not start: $(tail -n 3 "$work/bus.log")"

# No polkitd is started: udisksd then grants its requests to root alone, which is what the test
# expects of root, and refuses everybody else, which is what it expects of an unprivileged user.
DBUS_SYSTEM_BUS_ADDRESS=$address "$udisksd" >"$work/udisksd.log" 2>&1 &
daemon_pid=$!
listed=0
for _ in $(seq 150); do
    listed=0
    for loop in "${loops[@]}"; do
        dbus-send --bus="$address" --print-reply --dest=org.freedesktop.UDisks2 \
            "/org/freedesktop/UDisks2/block_devices/${loop#/dev/}" org.freedesktop.DBus.Properties.Get \
            string:org.freedesktop.UDisks2.Block string:Device >/dev/null 2>&1 && listed=$((listed + 1))
    done
    [ "$listed" = "${#loops[@]}" ] && break
    kill -0 "$daemon_pid" 2>/dev/null || break
    sleep 0.2
done
[ "$listed" = "${#loops[@]}" ] || skip "udisksd did not list ${loops[*]}: $(tail -n 5 "$work/udisksd.log")"

echo "udisks_bus: udisksd (pid $daemon_pid) on $address lists ${loops[*]}"
DBUS_SYSTEM_BUS_ADDRESS=$address QUORVEL_UDISKS_DEVICES="${loops[*]}" QUORVEL_UDISKS_IMAGE=$image \
    QUORVEL_UDISKS_DELETED=$deleted "$@"
