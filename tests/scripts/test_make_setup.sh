#!/usr/bin/env bash
# scripts/make-setup.sh on a publisher's folder of small files, run by the host tree's
# ctest (test scripts.make_setup) with the host tree's packer and datagen:
#
#   - signing: no certificate and no --test-signing is refused before anything is built,
#     as are a certificate without its key, a certificate together with --test-signing
#     and a certificate file that does not exist; a configure of the target tree with
#     PUBLICATION_DIR and neither a certificate nor PUBLICATION_TEST_SIGNING fails;
#   - a good folder, test-signed: the setup is written to OUT (no OUT.part; a folder
#     gets QuillmarkAtlasSetup.exe, no OUT build-publisher/test-signed/), its data
#     items hold the folder's files byte for byte, the program item is coded with method 3,
#     and the uninstaller's signature verifies against the build's test CA;
#   - a publisher's certificate (made here, with its own CA): both signatures (the
#     setup's and its uninstaller's) verify against that CA and not against the test CA,
#     and the uninstaller derived from the signed setup equals the signed image;
#   - time stamps from a time-stamping authority on 127.0.0.1 (tests/scripts/tsa.sh),
#     with a certificate that expires in a day: both signatures carry a time stamp that
#     verifies, and both still verify at a time after the certificate's end, while those
#     of a setup built without --timestamp do not (and the script said so once); an
#     authority that does not answer or answers garbage, and a time stamp that does not
#     verify because TIMESTAMP_ROOT is missing or names another root, give one line and
#     no OUT;
#   - a bad edition value or agreement text: one line naming it, no OUT;
#   - each bad folder (missing, extra, empty, unreadable files, a name in the wrong case,
#     a file over 4 GB as a sparse file, a subfolder, no such folder, a file for the
#     folder): exit status 1, one line on stderr that names the file, OUT not written;
#   - after a good build, a file changed in the folder is in the next setup, and a file
#     added to the folder makes the build itself (not only the script) refuse it.
#
# Usage: test_make_setup.sh WORK_DIR  (PACKER and DATAGEN in the environment)
set -uo pipefail
top=$(cd "$(dirname "$0")/../.." && pwd)
work=${1:?usage: test_make_setup.sh WORK_DIR}
: "${PACKER:?PACKER must name the host tree's packer}" "${DATAGEN:?DATAGEN must name the host tree's datagen}"
export PACKER DATAGEN
export PUBLISHER_BUILD_DIR="$work/build"
unset SIGNING_CERT SIGNING_KEY SIGNING_ROOT TIMESTAMP_ROOT
mkdir -p "$work"
# The build folder stays between runs (the builds are incremental); the rest is new.
rm -rf "$work/pub" "$work/out" "$work/cert" "$work/cert-day" "$work/tsa" "$work/guard" "$work"/*.log "$work"/bad-*
mkdir -p "$work/out"

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
# Runs make-setup.sh with the arguments; its stdout and stderr go to $work/stdout.log and
# $work/stderr.log. Sets 'status'.
make_setup() {
  bash "$top/scripts/make-setup.sh" "$@" >"$work/stdout.log" 2>"$work/stderr.log"
  status=$?
}
show_logs() {
  echo "---- stdout"; tail -20 "$work/stdout.log"
  echo "---- stderr"; cat "$work/stderr.log"
}

# A publisher's folder: seven data files of noise (stored as they are) and a program of
# text (coded with method 3), all small.
make_folder() {
  rm -rf "$work/pub"
  mkdir -p "$work/pub"
  local n
  for n in 1 2 3 4 5 6 0; do
    head -c $((n * 3000 + 17)) /dev/zero |
      openssl enc -aes-128-ctr -nosalt -K "$(printf "0$n%.0s" $(seq 16))" -iv 00000000000000000000000000000000 \
        >"$work/pub/Qa[Atlas-2013]$n.dat"
  done
  for n in $(seq 1 600); do echo "the program of the publisher, line $n"; done >"$work/pub/Qa[Atlas-2013].exe"
}

# Each data item of the setup's type-256 resources equals the folder's file byte for
# byte; the program item is method 3.
check_items() {
  local setup=$1 layout id offset size method n name
  layout=$("$PACKER" layout "$setup") || { fail "packer layout refuses $setup: $layout"; return; }
  for id in 2000 2001 2002 2003 2004 2005 2006 2007; do
    offset="" size="" method=""
    read -r offset size method < <(echo "$layout" | sed -n "s/^  $id: data at \([0-9]*\), \([0-9]*\) bytes, method \([0-9]*\)$/\1 \2 \3/p")
    [ -n "${offset:-}" ] || { fail "no resource $id in $setup"; continue; }
    if [ "$id" = 2007 ]; then
      [ "$method" = 3 ] || fail "the program item is stored with method $method, not 3"
      continue
    fi
    n=$(( (id - 2000 + 1) % 7 ))
    name="Qa[Atlas-2013]$n.dat"
    [ "$method" = 0 ] || fail "$name is stored with method $method, not 0"
    if ! cmp -s <(tail -c +$((offset + 1)) "$setup" | head -c "$size") "$work/pub/$name"; then
      fail "resource $id of $setup differs from $name"
    fi
  done
}

# --- Signing refusals, before anything is built ------------------------------------------
make_folder
make_setup "$work/pub" "$work/out/setup.exe"
[ $status -ne 0 ] || fail "a build without a certificate and without --test-signing succeeded"
grep -q "no signing certificate: set SIGNING_CERT and SIGNING_KEY" "$work/stderr.log" ||
  { fail "no certificate: unexpected message"; show_logs; }
grep -q -- "--test-signing" "$work/stderr.log" || fail "the refusal does not mention --test-signing"
! grep -q "configuring" "$work/stdout.log" || fail "the refusal came after the build had begun"

SIGNING_CERT="$work/nothing.pem" SIGNING_KEY="$work/nothing.key" make_setup "$work/pub" "$work/out/setup.exe"
[ $status -ne 0 ] && grep -q "SIGNING_CERT=$work/nothing.pem: there is no readable file" "$work/stderr.log" ||
  { fail "a certificate file that does not exist"; show_logs; }
bash "$top/scripts/make-test-certificate.sh" "$work/cert" >/dev/null 2>&1 || fail "cannot make the publisher's certificate"
SIGNING_CERT="$work/cert/signer.pem" make_setup "$work/pub" "$work/out/setup.exe"
[ $status -ne 0 ] && grep -q "SIGNING_CERT needs SIGNING_KEY" "$work/stderr.log" ||
  { fail "a certificate without its key"; show_logs; }
SIGNING_CERT="$work/cert/signer.pem" SIGNING_KEY="$work/cert/signer.key" make_setup --test-signing "$work/pub" "$work/out/setup.exe"
[ $status -ne 0 ] && grep -q "test-signing and SIGNING_CERT exclude each other" "$work/stderr.log" ||
  { fail "a certificate with --test-signing"; show_logs; }
make_setup
[ $status -eq 2 ] || fail "no folder is no usage error (status $status)"
make_setup --sign-anyhow "$work/pub"
[ $status -eq 2 ] || fail "an unknown option is no usage error (status $status)"
[ -z "$(ls -A "$work/out")" ] || fail "a refused build left $(ls -A "$work/out") in the output folder"

# The target tree itself refuses a setup of a publisher's files without a certificate.
cmake -S "$top" -B "$work/guard" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-i686.cmake" \
  -DPACKER="$PACKER" -DDATAGEN="$DATAGEN" -DPUBLICATION_DIR="$work/pub" >"$work/guard.log" 2>&1 &&
  fail "the target tree configured a publisher's setup without a certificate"
grep -q "is signed with the" "$work/guard.log" && grep -q "PUBLICATION_TEST_SIGNING=ON" "$work/guard.log" ||
  { fail "the target tree's refusal"; cat "$work/guard.log"; }
rm -rf "$work/guard"

# --- A good folder, test-signed -----------------------------------------------------------
make_setup --test-signing "$work/pub" "$work/out/setup.exe"
if [ $status -ne 0 ]; then
  fail "a good folder: status $status"
  show_logs
else
  [ -f "$work/out/setup.exe" ] || fail "no setup in OUT"
  [ ! -e "$work/out/setup.exe.part" ] || fail "OUT.part left behind"
  grep -q "a trial setup, not to be shipped" "$work/stdout.log" || fail "no test-signing warning"
  check_items "$work/out/setup.exe"
  cmp -s "$work/out/setup.exe" "$work/build/setup-test-signing/QuillmarkAtlasSetup.exe" || fail "OUT differs from the build's setup"
  bash "$top/scripts/verify-uninstaller-signature.sh" "$PACKER" "$work/out/setup.exe" \
    "$work/build/setup-test-signing/signing/ca.pem" "$work/verify" >"$work/verify.log" 2>&1 ||
    { fail "the uninstaller's signature does not verify against the test CA"; cat "$work/verify.log"; }
fi
# OUT as a folder; without OUT a trial's setup goes to a place of its own.
make_setup --test-signing "$work/pub" "$work/out"
[ $status -eq 0 ] && [ -f "$work/out/QuillmarkAtlasSetup.exe" ] || { fail "OUT as a folder"; show_logs; }
rm -f "$work/out/QuillmarkAtlasSetup.exe" "$work/build/QuillmarkAtlasSetup.exe" "$work/build/test-signed/QuillmarkAtlasSetup.exe"
make_setup --test-signing "$work/pub"
[ $status -eq 0 ] && [ -f "$work/build/test-signed/QuillmarkAtlasSetup.exe" ] && [ ! -e "$work/build/QuillmarkAtlasSetup.exe" ] ||
  { fail "the default OUT of a trial"; show_logs; }

# --- The publisher's own certificate ---------------------------------------------------------
SIGNING_CERT="$work/cert/signer.pem" SIGNING_KEY="$work/cert/signer.key" SIGNING_ROOT="$work/cert/ca.pem" \
  make_setup "$work/pub" "$work/out/published.exe"
if [ $status -ne 0 ]; then
  fail "signing with the publisher's certificate: status $status"
  show_logs
else
  grep -q "verified against $work/cert/ca.pem" "$work/stdout.log" || { fail "no verification reported"; show_logs; }
  check_items "$work/out/published.exe"
  bash "$top/scripts/verify-uninstaller-signature.sh" "$PACKER" "$work/out/published.exe" "$work/cert/ca.pem" \
    "$work/verify" >"$work/verify.log" 2>&1 || { fail "the publisher's signature does not verify"; cat "$work/verify.log"; }
  bash "$top/scripts/verify-uninstaller-signature.sh" "$PACKER" "$work/out/published.exe" \
    "$work/build/setup-test-signing/signing/ca.pem" "$work/verify" >/dev/null 2>&1 &&
    fail "the publisher's setup verifies against the test CA"
  # The setup itself is signed, and signing it changed nothing that its uninstaller is
  # made of.
  osslsigncode verify -CAfile "$work/cert/ca.pem" -in "$work/out/published.exe" >"$work/verify.log" 2>&1 ||
    { fail "the publisher's setup itself does not verify"; cat "$work/verify.log"; }
  osslsigncode verify -CAfile "$work/build/setup-test-signing/signing/ca.pem" -in "$work/out/published.exe" \
    >/dev/null 2>&1 && fail "the publisher's setup itself verifies against the test CA"
  cmp -s "$work/verify/derived-uninstaller.exe" "$work/build/setup/signing/uninstaller-signed.exe" ||
    fail "the uninstaller derived from the signed setup differs from the signed image"
fi

# --- Time stamps -----------------------------------------------------------------------------
# Signs with a certificate of one day; verifies FILE (the setup, or the uninstaller
# derived from it) at a time after the certificate's end. Sets 'verified' to the log.
bash "$top/scripts/make-test-certificate.sh" "$work/cert-day" openssl 1 >/dev/null 2>&1 ||
  fail "cannot make the certificate of one day"
expired_at=$(( $(date -d "$(openssl x509 -in "$work/cert-day/signer.pem" -noout -enddate | sed 's/^notAfter=//')" +%s) + 86400 ))
verify_later() {
  local file=$1
  verified=$(osslsigncode verify -CAfile "$work/cert-day/ca.pem" -TSA-CAfile "$work/tsa/tsa-root.pem" \
    -time "$expired_at" -in "$file" 2>&1)
}
day_signed() {
  SIGNING_CERT="$work/cert-day/signer.pem" SIGNING_KEY="$work/cert-day/signer.key" SIGNING_ROOT="$work/cert-day/ca.pem" \
    TIMESTAMP_ROOT="$work/tsa/tsa-root.pem" make_setup "$@"
}
one_line_no_out() {
  local what=$1 message=$2 out=$3
  [ $status -eq 1 ] || fail "$what: status $status, not 1"
  [ "$(wc -l <"$work/stderr.log")" -eq 1 ] || { fail "$what: not one line on stderr"; show_logs; }
  grep -qF "make-setup: $message" "$work/stderr.log" || { fail "$what: the message does not say '$message'"; show_logs; }
  [ ! -e "$out" ] && [ ! -e "$out.part" ] || fail "$what: a setup was written"
}
tsa_url=$(bash "$top/tests/scripts/tsa.sh" start "$work/tsa" reply) || fail "cannot start the time-stamping authority"
trap 'bash "$top/tests/scripts/tsa.sh" stop "$work/tsa"' EXIT
day_signed --timestamp "$tsa_url" "$work/pub" "$work/out/stamped.exe"
if [ $status -ne 0 ]; then
  fail "a time-stamped setup: status $status"
  show_logs
else
  ! grep -q "no --timestamp" "$work/stdout.log" || fail "a time-stamped build warns of expiring signatures"
  grep -q "time-stamped by $tsa_url" "$work/stdout.log" || { fail "the time stamp is not reported"; show_logs; }
  "$PACKER" derive --in "$work/out/stamped.exe" --out "$work/out/stamped-uninstaller.exe" >/dev/null ||
    fail "no uninstaller derived from the time-stamped setup"
  for file in stamped.exe stamped-uninstaller.exe; do
    verify_later "$work/out/$file"
    grep -q "^Timestamp Server Signature verification: ok" <<<"$verified" && grep -q "^Signature verification: ok" <<<"$verified" &&
      grep -q "^Succeeded" <<<"$verified" || { fail "$file does not verify after the certificate's end"; echo "$verified"; }
  done
fi
# The signing tool exits 0 when a time stamp does not verify: the script's own check
# refuses the build when the authority's root is missing or is not the authority's.
SIGNING_CERT="$work/cert-day/signer.pem" SIGNING_KEY="$work/cert-day/signer.key" SIGNING_ROOT="$work/cert-day/ca.pem" \
  make_setup --timestamp "$tsa_url" "$work/pub" "$work/out/rootless.exe"
one_line_no_out "a time stamp without its authority's root" "the setup's time stamp does not verify; set TIMESTAMP_ROOT to the time-stamping authority's CA certificate; no setup written" \
  "$work/out/rootless.exe"
SIGNING_CERT="$work/cert-day/signer.pem" SIGNING_KEY="$work/cert-day/signer.key" SIGNING_ROOT="$work/cert-day/ca.pem" \
  TIMESTAMP_ROOT="$work/cert-day/ca.pem" make_setup --timestamp "$tsa_url" "$work/pub" "$work/out/wrong-root.exe"
one_line_no_out "a time stamp against another root" "the setup's time stamp does not verify against $work/cert-day/ca.pem; no setup written" \
  "$work/out/wrong-root.exe"
day_signed "$work/pub" "$work/out/unstamped.exe"
if [ $status -ne 0 ]; then
  fail "a setup without time stamps: status $status"
  show_logs
else
  [ "$(grep -c "no --timestamp: the signatures will stop verifying when the certificate expires" "$work/stdout.log")" -eq 1 ] ||
    { fail "the expiry is not said once"; show_logs; }
  "$PACKER" derive --in "$work/out/unstamped.exe" --out "$work/out/unstamped-uninstaller.exe" >/dev/null ||
    fail "no uninstaller derived from the setup without time stamps"
  for file in unstamped.exe unstamped-uninstaller.exe; do
    verify_later "$work/out/$file"
    ! grep -q "^Succeeded" <<<"$verified" && grep -q "certificate has expired" <<<"$verified" ||
      { fail "$file verifies after the certificate's end without a time stamp"; echo "$verified"; }
  done
fi
bash "$top/tests/scripts/tsa.sh" stop "$work/tsa"
garbage_url=$(bash "$top/tests/scripts/tsa.sh" start "$work/tsa" garbage) || fail "cannot start the garbage authority"
day_signed --timestamp "$garbage_url" "$work/pub" "$work/out/garbage.exe"
one_line_no_out "an authority that answers garbage" "the time-stamping authority at $garbage_url gave no time stamp" \
  "$work/out/garbage.exe"
bash "$top/tests/scripts/tsa.sh" stop "$work/tsa"
trap - EXIT
# Nothing listens there now.
day_signed --timestamp "$garbage_url" "$work/pub" "$work/out/silent.exe"
one_line_no_out "an authority that does not answer" "the time-stamping authority at $garbage_url gave no time stamp" \
  "$work/out/silent.exe"

# --- A bad edition value or agreement text ---------------------------------------------------
printf 'short_title = Quillmark Atlas (2014)\nfile_prefix = Qa<2014>\n' >"$work/bad-edition.txt"
make_setup --test-signing --edition "$work/bad-edition.txt" "$work/pub" "$work/out/bad.exe"
one_line_no_out "a bad file_prefix" \
  "$work/bad-edition.txt: file_prefix \"Qa<2014>\": a file name cannot hold the character '<'" "$work/out/bad.exe"
printf 'The agreement, not saved as RTF.\n' >"$work/bad-agreement.rtf"
make_setup --test-signing --agreement "$work/bad-agreement.rtf" "$work/pub" "$work/out/bad.exe"
one_line_no_out "an agreement that is no RTF" "$work/bad-agreement.rtf: is not Rich Text Format" "$work/out/bad.exe"

# --- Each bad folder: one message naming the file, status 1, OUT not written -----------------
unreadable_as=""
[ "$(id -u)" -ne 0 ] || unreadable_as="setpriv --reuid=65534 --regid=65534 --clear-groups --"
bad() {
  local what=$1 shell=$2 message=$3
  make_folder
  (cd "$work" && eval "$shell") || { fail "$what: could not make the fault"; return; }
  rm -f "$work/out/bad.exe"
  if [ "$what" = "an unreadable file" ]; then
    # Root reads any file: the script runs as the user nobody then (it fails before it
    # writes anything).
    $unreadable_as bash "$top/scripts/make-setup.sh" --test-signing "$work/pub" "$work/out/bad.exe" \
      >"$work/stdout.log" 2>"$work/stderr.log"
    status=$?
  else
    make_setup --test-signing "$work/pub" "$work/out/bad.exe"
  fi
  [ $status -eq 1 ] || fail "$what: status $status, not 1"
  [ "$(wc -l <"$work/stderr.log")" -eq 1 ] || { fail "$what: not one line on stderr"; show_logs; }
  grep -qF "make-setup: $message" "$work/stderr.log" || { fail "$what: the message does not say '$message'"; show_logs; }
  [ ! -e "$work/out/bad.exe" ] && [ ! -e "$work/out/bad.exe.part" ] || fail "$what: a setup was written"
}
bad "a missing file" "rm 'pub/Qa[Atlas-2013]3.dat'" \
  "$work/pub/Qa[Atlas-2013]3.dat is missing: the setup installs Qa[Atlas-2013]3.dat and takes it from this folder"
bad "an extra file" "echo notes > pub/notes.txt" "$work/pub/notes.txt is not a file of the publication"
bad "a subfolder" "mkdir pub/old" "$work/pub/old is a folder: the publication folder holds only"
bad "an empty file" ": > 'pub/Qa[Atlas-2013]6.dat'" "$work/pub/Qa[Atlas-2013]6.dat is empty: "
bad "an unreadable file" "chmod 0 'pub/Qa[Atlas-2013]2.dat'" \
  "cannot read $work/pub/Qa[Atlas-2013]2.dat (Permission denied): make the file readable"
bad "a link to nothing" "rm 'pub/Qa[Atlas-2013]2.dat' && ln -s gone 'pub/Qa[Atlas-2013]2.dat'" \
  "$work/pub/Qa[Atlas-2013]2.dat is a link that leads to no file"
bad "a name in the wrong case" "mv 'pub/Qa[Atlas-2013].exe' 'pub/Qa[atlas-2013].EXE'" \
  "$work/pub/Qa[atlas-2013].EXE is named in the wrong case: the setup installs it as Qa[Atlas-2013].exe"
bad "a file over 4 GB" "truncate -s 4500000000 'pub/Qa[Atlas-2013]1.dat'" \
  "$work/pub/Qa[Atlas-2013]1.dat has 4500000000 bytes: a setup carries files of at most 2147483647 bytes"
# Sparse files, each within the limit of one file: together 2200104085 bytes (the other
# data files as make_folder makes them, 54085 bytes, and a program of 50000).
bad "files too large together for a setup that starts" \
  "truncate -s 1100000000 'pub/Qa[Atlas-2013]1.dat' 'pub/Qa[Atlas-2013]2.dat' && truncate -s 50000 'pub/Qa[Atlas-2013].exe'" \
  "the publication's files in $work/pub have 2200104085 bytes together: a setup carries at most 2024800256 bytes, or a 32-bit process cannot start it"
bad "no such folder" "rm -r pub" "the publication folder $work/pub does not exist: name the folder that holds"
bad "a file for the folder" "rm -r pub && echo x > pub" "$work/pub is not a folder"
chmod -R u+rwx "$work/pub" 2>/dev/null

# --- After a good build: a changed file is in the next setup; an added one is refused -------
make_folder
make_setup --test-signing "$work/pub" "$work/out/setup.exe"
[ $status -eq 0 ] || { fail "rebuilding the good folder"; show_logs; }
before=$(cksum <"$work/out/setup.exe")
printf 'changed' >>"$work/pub/Qa[Atlas-2013]4.dat"
make_setup --test-signing "$work/pub" "$work/out/setup.exe"
[ $status -eq 0 ] || { fail "a changed file: status $status"; show_logs; }
[ "$(cksum <"$work/out/setup.exe")" != "$before" ] || fail "the changed file did not change the setup"
check_items "$work/out/setup.exe"
tree="$work/build/setup-test-signing"
table_before=$(cat "$tree/generated/payload.table")
echo notes >"$work/pub/notes.txt"
if cmake --build "$tree" --target setup_stub >"$work/rebuild.log" 2>&1; then
  fail "the build took a folder with an extra file"
  tail -5 "$work/rebuild.log"
fi
grep -qF "packer prepare: $work/pub/notes.txt is not a file of the publication" "$work/rebuild.log" ||
  { fail "the build's refusal does not name the extra file"; tail -5 "$work/rebuild.log"; }
[ "$(cat "$tree/generated/payload.table")" = "$table_before" ] || fail "the refused build changed the payload table"
[ -z "$(find "$tree/generated" -name '*.part')" ] || fail "the refused build left .part files"

if [ $failures -ne 0 ]; then
  echo "test_make_setup: $failures failure(s)"
  exit 1
fi
echo "test_make_setup: all passed"
