# Post-check of test_install_disk_full: unmounts the small disk of the pre-step (the
# pre-step's watcher does it when the test fails).
set -u
record="$TEST_RUN_DIR/disk-full.mount"
[ -f "$record" ] || exit 0
mnt=$(cat "$record")
rm -f "$WINEPREFIX/dosdevices/e:"
if mountpoint -q "$mnt"; then umount "$mnt" || umount -l "$mnt" || { echo "could not unmount $mnt" >&2; exit 1; }; fi
rmdir "$mnt"
echo "test_install_disk_full.post: unmounted $mnt"
