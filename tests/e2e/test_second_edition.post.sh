# Post-check of test_second_edition: the uninstaller that the 2014 edition's installation
# wrote carries a signature that verifies against the test CA of its publisher build
# (and so not the sample build's).
set -eu
image=$(find "$DRIVE_C/Program Files" "$DRIVE_C/users" -type f -name 'Qa\[Atlas-2014\]set.exe' | head -1)
[ -n "$image" ] || { echo "no installed uninstaller of the 2014 edition on drive C" >&2; exit 1; }
ca="$BUILD_DIR/publisher-tests/e2e/setup-test-signing/signing/ca.pem"
echo "verifying $image against $ca"
osslsigncode verify -CAfile "$ca" -in "$image"
