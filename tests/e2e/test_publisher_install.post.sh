# Post-check of test_publisher_install: the uninstaller that the installation wrote
# carries a signature that verifies against the test CA of the publisher build (and so
# not the sample build's).
set -eu
image=$(find "$DRIVE_C/Program Files" "$DRIVE_C/users" -type f -name 'Qa\[Atlas-2013\]set.exe' | head -1)
[ -n "$image" ] || { echo "no installed uninstaller on drive C" >&2; exit 1; }
ca="$BUILD_DIR/publisher-tests/e2e/setup-test-signing/signing/ca.pem"
echo "verifying $image against $ca"
osslsigncode verify -CAfile "$ca" -in "$image"
