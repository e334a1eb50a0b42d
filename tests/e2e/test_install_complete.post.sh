# Post-check of test_install_complete: the uninstaller that the installation wrote
# carries a signature that verifies against the build's signing CA.
set -eu
image=$(find "$DRIVE_C/Program Files" "$DRIVE_C/users" -type f -name 'Qa\[Atlas-2013\]set.exe' | head -1)
[ -n "$image" ] || { echo "no installed uninstaller on drive C" >&2; exit 1; }
ca=${SIGNING_CA:-$TARGET_DIR/signing/ca.pem}
echo "verifying $image"
osslsigncode verify -CAfile "$ca" -in "$image"
