# Runs the double-byte (Dbcs) cases of a Windows-side test program again under the
# ANSI code page 932. Wine takes the code page from the host locale, so a ja_JP.UTF-8
# locale is compiled into the test's run folder (localedef) and given through LOCPATH.
# Where the host has no locale definitions the cases stay skipped, with a note.
#
# Usage (from a post-check): bash dbcs_rerun.sh PROGRAM_NAME
set -u
name=$1
exe="$TARGET_DIR/tests/wine/$name.exe"
locales="$TEST_RUN_DIR/locale"
if ! command -v localedef >/dev/null || [ ! -e /usr/share/i18n/locales/ja_JP ]; then
  echo "dbcs_rerun: no ja_JP locale definitions on this host; the Dbcs cases of $name stay skipped"
  exit 0
fi
mkdir -p "$locales"
localedef -i ja_JP -f UTF-8 "$locales/ja_JP.UTF-8" >/dev/null 2>&1
[ -d "$locales/ja_JP.UTF-8" ] || { echo "dbcs_rerun: localedef could not make ja_JP.UTF-8" >&2; exit 1; }
out=$(LOCPATH="$locales" LC_ALL=ja_JP.UTF-8 timeout 60 wine "$exe" --gtest_filter='*Dbcs*' 2>&1)
rc=$?
echo "$out" | grep -E '^\[ *(RUN|OK|FAILED|SKIPPED|PASSED) *\]|Failure|Expected|Which is|code page'
if [ $rc -ne 0 ]; then exit $rc; fi
# Under code page 932 nothing may be skipped: a skip means the code page did not take.
if echo "$out" | grep -q '^\[  SKIPPED \]'; then
  echo "dbcs_rerun: the Dbcs cases were skipped under LC_ALL=ja_JP.UTF-8" >&2
  exit 1
fi
exit 0
