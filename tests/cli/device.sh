#!/usr/bin/env bash
# hostkit disk, usb, cpu and drive on a small machine tree (HOSTKIT_SYSTEM_ROOT): a SATA disk with
# a partition mounted at /, and a USB card reader with two units.
set -u
tool="$1"
fail() { echo "FAIL: $*"; exit 1; }
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
export HOSTKIT_SYSTEM_ROOT="$root" HOSTKIT_STATE_DIR="$root/state" HOSTKIT_CONF="$root/hostkit.conf"
export XDG_CONFIG_HOME="$root/config" XDG_STATE_HOME="$root/xdg-state" HOSTKIT_RUNTIME_DIR="$root/run-hostkit"

disk() {  # devpath dev size removable
  local dir="$root/sys$1" name=${1##*/}
  mkdir -p "$dir/queue" "$root/sys/block" "$root/sys/dev/block"
  echo "$2" >"$dir/dev"; echo "$3" >"$dir/size"; echo "$4" >"$dir/removable"; echo 512 >"$dir/queue/logical_block_size"
  ln -s "../${dir#"$root/sys/"}" "$root/sys/block/$name"
  ln -s "../../${dir#"$root/sys/"}" "$root/sys/dev/block/$2"
  ln -s ../.. "$dir/device"
}
sata=/devices/pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0/block/sda
usb=/devices/pci0000:00/0000:00:14.0/usb2/2-1
disk $sata 8:0 1000215216 0
printf 'Samsung SSD 860 \n' >"$root/sys${sata%/block/sda}/model"
printf '4B6Q\n' >"$root/sys${sata%/block/sda}/rev"
mkdir -p "$root/run/udev/data" "$root/sys$sata/sda2"
printf 'E:ID_SERIAL_SHORT=S3Z9NB0K123456A\n' >"$root/run/udev/data/b8:0"
echo 8:2 >"$root/sys$sata/sda2/dev"; echo 2 >"$root/sys$sata/sda2/partition"
ln -s "../../${sata#/}/sda2" "$root/sys/dev/block/8:2"
mkdir -p "$root/sys$usb" "$root/dev"
echo 05e3 >"$root/sys$usb/idVendor"; echo 0749 >"$root/sys$usb/idProduct"; echo 000000000819 >"$root/sys$usb/serial"
for lun in 0 1; do
  name=$([ $lun = 0 ] && echo sdb || echo sdc)
  path=$usb/2-1:1.0/host6/target6:0:0/6:0:0:$lun/block/$name
  disk "$path" 8:$((16 + 16 * lun)) $((lun == 0 ? 62333952 : 0)) 1
  printf 'Generic \n' >"$root/sys${path%/block/*}/vendor"
  printf 'STORAGE DEVICE  \n' >"$root/sys${path%/block/*}/model"
  printf '0819\n' >"$root/sys${path%/block/*}/rev"
  : >"$root/dev/$name"
done
mkdir -p "$root/proc/self"
echo '21 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw' >"$root/proc/self/mountinfo"

out=$("$tool" disk list) || fail "disk list exited $?"
grep -qE '^0 +sda +S3Z9NB0K123456A +SATA +fixed +no +512110190592$' <<<"$out" || fail "disk list sda: $out"
grep -qE '^1 +sdb +- +USB +removable +yes +31914983424$' <<<"$out" || fail "disk list sdb: $out"
grep -qE '^2 +sdc +- +USB +removable +yes +0$' <<<"$out" || fail "disk list sdc (empty slot): $out"

[ "$("$tool" disk serials)" = S3Z9NB0K123456A ] || fail "disk serials"
"$tool" disk serials --messages 2>&1 >/dev/null | grep -q 'ReadPhysicalDriveInNTUsingSmart ERROR' || fail "--messages"

out=$("$tool" disk identify 0) || fail "disk identify 0 exited $?"
grep -q '^serial:   S3Z9NB0K123456A$' <<<"$out" || fail "identify serial: $out"
grep -q '^model:    Samsung SSD 860$' <<<"$out" || fail "identify model"
grep -q '^firmware: 4B6Q$' <<<"$out" || fail "identify firmware"
grep -qE '^  8: ([0-9a-f]{4} ){2}5333 5a39 4e42 304b 3132 3334$' <<<"$out" || fail "identify words 8-15: $out"
"$tool" disk identify 1 >/dev/null 2>&1; [ $? -eq 1 ] || fail "a USB disk does not answer IDENTIFY"
"$tool" disk identify 7 >/dev/null 2>&1; [ $? -eq 1 ] || fail "no disk 7"
"$tool" disk identify x >/dev/null 2>&1; [ $? -eq 2 ] || fail "identify x is a usage error"

out=$("$tool" usb boxes) || fail "usb boxes exited $?"
[ "$(head -1 <<<"$out")" = "1 box(es)" ] || fail "usb boxes: $out"
grep -q '^box 0: 2 disk(s)$' <<<"$out" || fail "usb boxes count"
grep -qF '  \\?\usbstor#disk&ven_generic&prod_storage_device&rev_0819#000000000819&1#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}' <<<"$out" ||
  fail "usb boxes path: $out"

[ "$("$tool" usb record)" = "2 USB storage unit(s) recorded" ] || fail "usb record"
out=$("$tool" usb list) || fail "usb list exited $?"
grep -qE '^Disk,Generic,STORAGE_DEVICE,,[0-9]{4}-[0-9]{2}-[0-9]{2}  [0-9]{2}:[0-9]{2}:[0-9]{2}$' <<<"$out" || fail "usb list: $out"
[ "$(wc -l <<<"$out")" -eq 1 ] || fail "usb list: one kind, two units: $out"

case "$(uname -m)" in
  x86_64 | i?86)
    out=$("$tool" cpu) || fail "cpu exited $?"
    grep -qE '^GetCpuSn: [0-9A-F]{32}$' <<<"$out" || fail "cpu: $out"
    grep -qE '^vendor: .{12}$' <<<"$out" || fail "cpu vendor: $out" ;;
esac

out=$("$tool" drive space C) || fail "drive space C exited $?"
grep -qE '^available: [0-9]+ \([0-9]+\.[0-9]{2} [MK]\)$' <<<"$out" || fail "drive space: $out"
grep -qE '^total: +[1-9][0-9]*$' <<<"$out" || fail "drive space total: $out"
"$tool" drive space / >/dev/null || fail "drive space /"
"$tool" drive space Q >/dev/null 2>&1; [ $? -eq 1 ] || fail "no drive Q"
"$tool" drive space 'C:\' >/dev/null || fail "drive space C:\\"
"$tool" drive space CC >/dev/null 2>&1; [ $? -eq 2 ] || fail "CC is a usage error"
"$tool" disk >/dev/null 2>&1; [ $? -eq 2 ] || fail "disk without operation"
"$tool" usb nothing >/dev/null 2>&1; [ $? -eq 2 ] || fail "unknown usb operation"
echo ok
