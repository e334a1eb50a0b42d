# Pre-step of test_second_edition: a second edition, the 2014 one, as a publisher builds
# it with scripts/make-setup.sh from a folder of small files (sizes around the setup's
# 32256-byte step, one byte, noise that is stored as it is, and a program whose text is
# coded with method 3), an edition file and an agreement of its own, test-signed, with
# the host tree's packer, in build/publisher-tests/e2e. The setup, its signed
# uninstaller image and the folder go to C:\publisher.
set -eu
pub="$DRIVE_C/publisher"
files="$pub/files"
mkdir -p "$files"
# Noise of N bytes, the same in every run: AES-CTR over zeros with the key 0xKK...KK.
noise() {
  head -c "$1" /dev/zero | openssl enc -aes-128-ctr -nosalt -K "$(printf "$2%.0s" $(seq 16))" -iv 00000000000000000000000000000000
}
noise 1 01 > "$files/Qa[Atlas-2014]1.dat"
noise 32255 02 > "$files/Qa[Atlas-2014]2.dat"
noise 32256 03 > "$files/Qa[Atlas-2014]3.dat"
noise 32257 04 > "$files/Qa[Atlas-2014]4.dat"
noise 100000 05 > "$files/Qa[Atlas-2014]5.dat"
seq 1 20000 | head -c 64513 > "$files/Qa[Atlas-2014]6.dat"
noise 7 07 > "$files/Qa[Atlas-2014]0.dat"
{ printf 'MZ'; for i in $(seq 1 900); do echo "the publisher's own program, line $i of the atlas"; done; } > "$files/Qa[Atlas-2014].exe"
# The values test_second_edition.cpp expects.
cat > "$pub/edition.txt" <<'EDITION'
# The 2014 edition of the atlas
short_title = Quillmark Atlas (2014)
full_title = Quillmark Atlas, 7th Edition, 2014
file_prefix = Qa[Atlas-2014]
default_subpath = Quillmark\Atlas\Seventh\2014
settings_key = Software\Leafwork\Atlas 2014
version = 2.303
notice = © 2014 Quorral Systems. All rights reserved.\nQuillmark is a trade mark of Quorral Systems.
EDITION
printf '%s\n' '{\rtf1\ansi\deff0{\fonttbl{\f0\fswiss Arial;}}\f0\fs20' \
  '{\b Quillmark Atlas, 7th Edition, 2014}\par' 'The licence of the 2014 edition: one computer, one reader.\par}' \
  > "$pub/agreement-2014.rtf"

build="$BUILD_DIR/publisher-tests/e2e"
PACKER="$BUILD_DIR/packer" DATAGEN="$BUILD_DIR/datagen" PUBLISHER_BUILD_DIR="$build" \
  bash "$SOURCE_DIR/scripts/make-setup.sh" --test-signing --edition "$pub/edition.txt" --agreement "$pub/agreement-2014.rtf" \
  "$files" "$pub/QuillmarkAtlasSetup.exe" >"$TEST_RUN_DIR/make-setup.log" 2>&1 ||
  { cat "$TEST_RUN_DIR/make-setup.log" >&2; exit 1; }
tail -3 "$TEST_RUN_DIR/make-setup.log"
# The program item is coded (its text is smaller so), the data files stored as they are.
methods=$(awk '$1 ~ /^20/ { printf "%s", $2 }' "$build/setup-test-signing/generated/payload.table")
[ "$methods" = "00000003" ] || { echo "payload methods $methods, expected 00000003" >&2; exit 1; }
cp "$build/setup-test-signing/signing/uninstaller-signed.exe" "$pub/uninstaller-signed.exe"
# The setup's application manifest names the edition too.
grep -qa '<assemblyIdentity type="win32" name="Quillmark.Atlas.Setup" version="2.303.0.0"' "$pub/QuillmarkAtlasSetup.exe" &&
  grep -qa '<description>Setup - Quillmark Atlas (2014)</description>' "$pub/QuillmarkAtlasSetup.exe" ||
  { echo "the setup's manifest does not name the 2014 edition" >&2; exit 1; }
