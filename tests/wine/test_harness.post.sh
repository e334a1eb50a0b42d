# Post-check of test_harness: the registry value that the test wrote is in the test's
# own prefix and not in the run's template (a hard-linked clone would share the file).
set -u
value=$(wine reg query 'HKCU\Software\HarnessProbe' /v Probe 2>/dev/null | tr -d '\r' | grep Probe)
case "$value" in
  *"written by test_harness"*) ;;
  *) echo "test_harness.post: the probe value is missing from the test's prefix: '$value'" >&2; exit 1 ;;
esac
template=$(dirname "$(dirname "$TEST_RUN_DIR")")/template
if grep -q 'HarnessProbe' "$template/user.reg"; then
  echo "test_harness.post: the probe value reached the template prefix" >&2
  exit 1
fi
# The template's registry file must not be the clone's (same inode through a hard link).
if [ "$(stat -c %i "$template/user.reg")" = "$(stat -c %i "$TEST_PREFIX/user.reg")" ]; then
  echo "test_harness.post: the test prefix shares user.reg with the template" >&2
  exit 1
fi
exit 0
