# Pre-step of test_install_disk_full: a small disk for the installation. Mounts a tmpfs
# of 3 MB (less than the publication needs; DISK_SIZE, in mount's units, sets another
# size) and maps it into the test's prefix as drive E:. The program reads C:\disk-full.txt: "drive E:" or, when no disk can be mounted
# (not root, no tmpfs), "skip: " and the reason, and then skips.
#
# The disk is unmounted by the post-check; a watcher does it when the test fails (the
# post-check then does not run): it waits for this test's runner to end.
set -u
note="$DRIVE_C/disk-full.txt"
skip() { echo "skip: $*" > "$note"; echo "test_install_disk_full.pre: $*" >&2; exit 0; }

[ "$(id -u)" = 0 ] || skip "mounting a small disk needs root (running as uid $(id -u))"
[ ! -e "$WINEPREFIX/dosdevices/e:" ] || skip "drive E: is already mapped in the prefix"
size=${DISK_SIZE:-3m}
mnt=$(mktemp -d /tmp/atlas-disk-full.XXXXXX) || skip "no temporary folder for the mount point"
if ! mount -t tmpfs -o size="$size" tmpfs "$mnt" 2>"$mnt.err"; then
  reason=$(cat "$mnt.err"); rm -f "$mnt.err"; rmdir "$mnt"
  skip "mount -t tmpfs failed: $reason"
fi
rm -f "$mnt.err"
echo "$mnt" > "$TEST_RUN_DIR/disk-full.mount"
ln -s "$mnt" "$WINEPREFIX/dosdevices/e:"

runner=$PPID
env -u WINEPREFIX setsid bash -c '
  while kill -0 "$1" 2>/dev/null; do sleep 1; done
  if mountpoint -q "$2"; then umount "$2" || umount -l "$2"; fi
  rmdir "$2" 2>/dev/null
' disk-full-watcher "$runner" "$mnt" </dev/null >/dev/null 2>&1 &
echo "drive E:" > "$note"
echo "test_install_disk_full.pre: tmpfs of $size at $mnt as drive E:"
