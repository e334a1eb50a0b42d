#!/usr/bin/env bash
# Builds the setup of a publisher's own files: the publication's program and data files
# from a folder, the edition's values and agreement text, signed with the publisher's
# code-signing certificate (the setup itself and the uninstaller it writes).
#
#   scripts/make-setup.sh [--test-signing] [--edition FILE] [--agreement FILE]
#                         [--timestamp URL] DIR [OUT]
#
#   DIR   the folder with the publication's files, exactly those of
#         resources/payload.manifest with the edition's file-name prefix
#         ("Qa[Atlas-2013]1.dat" ... "Qa[Atlas-2013]0.dat", "Qa[Atlas-2013].exe" for the
#         default one) and nothing else
#   OUT   where the setup is written (a file, or a folder to hold
#         QuillmarkAtlasSetup.exe); default: build-publisher/QuillmarkAtlasSetup.exe, and
#         with --test-signing build-publisher/test-signed/QuillmarkAtlasSetup.exe
#   --edition FILE    the edition's values, "key = value" lines (tools/packer/edition.h
#                     lists the keys and their defaults); default: the sample edition's
#   --agreement FILE  the edition's agreement text (RTF); default: resources/agreement.rtf
#   --timestamp URL   an RFC 3161 time-stamping authority that time-stamps both
#                     signatures, so that they stay valid after the certificate expires;
#                     TIMESTAMP_ROOT, if set, names the CA certificate its time stamps
#                     are verified against (default: the system's CA certificates)
#
# Signing: SIGNING_CERT and SIGNING_KEY name the publisher's certificate (with its chain)
# and its unencrypted private key, PEM files; SIGNING_ROOT, if set, the CA certificate
# that the certificate chains to, against which the uninstaller's signature is verified
# after the build. Without SIGNING_CERT the script refuses to build, unless
# --test-signing asks for a trial setup signed with a test certificate made in the build
# folder; such a setup must not be shipped.
#
# The build runs in a folder of its own (PUBLISHER_BUILD_DIR, default build-publisher/),
# apart from the sample build in build/: tools/ (the packer, a host tree), setup/ (the
# target tree signed with the publisher's certificate) and setup-test-signing/ (the one
# signed with the test certificate). PACKER and DATAGEN, when set, name host tools
# already built, and the host tree is not built.
#
# A bad DIR (missing, extra, empty or unreadable files, a name in the wrong case, a file
# too large, no such folder), a bad edition value or agreement text stops the script
# with one message that names the file or the value, as does a time-stamping authority
# that gives no time stamp; OUT is written only when everything succeeded and both
# signatures verified (through OUT.part, renamed at the end).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

usage() {
  echo "usage: scripts/make-setup.sh [--test-signing] [--edition FILE] [--agreement FILE] [--timestamp URL] DIR [OUT]" >&2
  echo "  (with SIGNING_CERT, SIGNING_KEY and SIGNING_ROOT set; see the README's publisher section)" >&2
}
fail() {
  echo "make-setup: $*" >&2
  exit 1
}
absolute() {
  case "$1" in
    /*) printf '%s\n' "$1" ;;
    *) printf '%s/%s\n' "$PWD" "$1" ;;
  esac
}

test_signing=0
edition="" agreement="$top/resources/agreement.rtf" timestamp=""
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --test-signing) test_signing=1 ;;
    --edition | --agreement | --timestamp)
      [ $# -ge 2 ] && [ -n "$2" ] || { echo "make-setup: $1 needs a value" >&2; usage; exit 2; }
      case "$1" in
        --edition) edition=$(absolute "$2") ;;
        --agreement) agreement=$(absolute "$2") ;;
        --timestamp) timestamp=$2 ;;
      esac
      shift ;;
    -h | --help) usage; exit 0 ;;
    -*) echo "make-setup: unknown option $1" >&2; usage; exit 2 ;;
    *) args+=("$1") ;;
  esac
  shift
done
if [ ${#args[@]} -lt 1 ] || [ ${#args[@]} -gt 2 ]; then
  usage
  exit 2
fi

dir=$(absolute "${args[0]}")
while [ "${#dir}" -gt 1 ] && [ "${dir%/}" != "$dir" ]; do dir=${dir%/}; done
build=$(absolute "${PUBLISHER_BUILD_DIR:-$top/build-publisher}")
# A trial's setup has a default place of its own, so that it never takes the place of a
# setup signed with the publisher's certificate.
default_out="$build/QuillmarkAtlasSetup.exe"
[ $test_signing -eq 0 ] || default_out="$build/test-signed/QuillmarkAtlasSetup.exe"
out=$(absolute "${args[1]:-$default_out}")
[ ! -d "$out" ] || out="${out%/}/QuillmarkAtlasSetup.exe"
case "$dir$build$edition$agreement$timestamp${SIGNING_CERT:-}${SIGNING_KEY:-}${SIGNING_ROOT:-}" in
  *';'*) fail "a path with ';' cannot be passed to CMake: rename it ($dir, $build, $edition, $agreement, $timestamp, ${SIGNING_CERT:-}, ${SIGNING_KEY:-}, ${SIGNING_ROOT:-})" ;;
esac
case "$timestamp" in
  "" | http://* | https://*) ;;
  *) fail "--timestamp $timestamp: name the time-stamping authority by its http:// or https:// URL" ;;
esac
for file in "$edition" "$agreement" "${TIMESTAMP_ROOT:-}"; do
  if [ -n "$file" ] && { [ ! -f "$file" ] || [ ! -r "$file" ]; }; then
    fail "$file: there is no readable file of that name"
  fi
done

# --- Signing: the publisher's certificate, or the test certificate only when asked -------
cert=${SIGNING_CERT:-} key=${SIGNING_KEY:-} root=${SIGNING_ROOT:-}
if [ -n "$cert" ]; then
  [ $test_signing -eq 0 ] ||
    fail "--test-signing and SIGNING_CERT exclude each other: leave out --test-signing to sign with $cert"
  [ -n "$key" ] || fail "SIGNING_CERT needs SIGNING_KEY: set it to the certificate's private key (PEM)"
  for var in SIGNING_CERT SIGNING_KEY SIGNING_ROOT; do
    file=${!var:-}
    if [ -n "$file" ] && { [ ! -f "$file" ] || [ ! -r "$file" ]; }; then
      fail "$var=$file: there is no readable file of that name"
    fi
  done
  cert=$(absolute "$cert")
  key=$(absolute "$key")
  [ -z "$root" ] || root=$(absolute "$root")
  tree="$build/setup"
  test_flag=OFF
else
  [ -z "$key$root" ] || fail "SIGNING_KEY or SIGNING_ROOT is set but SIGNING_CERT is not: set SIGNING_CERT as well"
  [ $test_signing -eq 1 ] || fail "no signing certificate: set SIGNING_CERT and SIGNING_KEY to your code-signing \
certificate and its private key (PEM files) and SIGNING_ROOT to the CA certificate it chains to. \
For a trial setup that must not be shipped, pass --test-signing to sign it with a test certificate instead."
  tree="$build/setup-test-signing"
  test_flag=ON
fi

"$top/scripts/install-deps.sh"

# --- Host tools ----------------------------------------------------------------------------
packer=${PACKER:-} datagen=${DATAGEN:-}
if [ -z "$packer" ] || [ -z "$datagen" ]; then
  tools="$build/tools"
  if [ ! -f "$tools/build.ninja" ]; then
    echo "make-setup: configuring the host tools in $tools"
    mkdir -p "$tools"
    cmake -S "$top" -B "$tools" -G Ninja -DCMAKE_BUILD_TYPE=Release >"$tools/make-setup-configure.log" 2>&1 ||
      { cat "$tools/make-setup-configure.log" >&2; fail "configuring the host tools failed; no setup written"; }
  fi
  cmake --build "$tools" --target packer datagen >"$tools/make-setup-build.log" 2>&1 ||
    { cat "$tools/make-setup-build.log" >&2; fail "building the host tools failed; no setup written"; }
  packer="$tools/packer" datagen="$tools/datagen"
fi
[ -x "$packer" ] || fail "no packer at $packer"

# --- The edition, its agreement and the folder: checked before anything is built ---------
if ! checked=$("$packer" check-edition --edition "$edition" --agreement "$agreement" \
  --manifest "$top/resources/payload.manifest" --publication-dir "$dir" 2>&1); then
  echo "make-setup: ${checked#packer check-edition: }" >&2
  exit 1
fi
echo "make-setup: ${checked#packer: }"
if [ -z "$timestamp" ]; then
  echo "make-setup: no --timestamp: the signatures will stop verifying when the certificate expires$(
    [ $test_signing -eq 1 ] || echo " ($(openssl x509 -in "$cert" -noout -enddate 2>/dev/null | sed 's/^notAfter=//'))")"
fi

# --- The setup -----------------------------------------------------------------------------
mkdir -p "$tree"
echo "make-setup: configuring $tree"
cmake -S "$top" -B "$tree" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-i686.cmake" -DCMAKE_BUILD_TYPE=Release \
  -DPACKER="$packer" -DDATAGEN="$datagen" \
  -DPUBLICATION_DIR="$dir" -DPUBLICATION_TEST_SIGNING=$test_flag \
  -DEDITION_FILE="$edition" -DAGREEMENT_FILE="$agreement" -DSIGN_SETUP=ON -DTIMESTAMP_URL="$timestamp" \
  -DSIGNING_CERT="$cert" -DSIGNING_KEY="$key" -DSIGNING_ROOT="$root" >"$tree/make-setup-configure.log" 2>&1 ||
  { cat "$tree/make-setup-configure.log" >&2; fail "configuring $tree failed; no setup written"; }
# A signing step that fails leaves its one line in signing/*.failed (scripts/sign-file.sh).
rm -f "$tree"/signing/*.failed
echo "make-setup: building $tree (log: $tree/make-setup-build.log)"
if ! cmake --build "$tree" --target setup_stub >"$tree/make-setup-build.log" 2>&1; then
  failed=$(cat "$tree"/signing/*.failed 2>/dev/null | head -1)
  [ -n "$failed" ] || { tail -30 "$tree/make-setup-build.log" >&2; failed="the build failed (log: $tree/make-setup-build.log)"; }
  fail "$failed; no setup written"
fi
setup="$tree/QuillmarkAtlasSetup.exe"
[ -f "$setup" ] || fail "$setup was not built; no setup written"

# --- Both signatures, verified where the root is known -------------------------------------
# The build has checked that the uninstaller derived from the signed setup equals the
# signed image byte for byte; here the setup and that uninstaller are verified, and with
# --timestamp their time stamps too (osslsigncode reports a time stamp that does not
# verify, but does not fail for it).
ca=""
if [ $test_signing -eq 1 ]; then
  ca="$tree/signing/ca.pem"
elif [ -n "$root" ]; then
  ca="$root"
fi
verify_signature() {
  local what=$1 file=$2 log=$3
  local tsa=()
  [ -z "${TIMESTAMP_ROOT:-}" ] || tsa=(-TSA-CAfile "$TIMESTAMP_ROOT")
  osslsigncode verify -CAfile "$ca" "${tsa[@]}" -in "$file" >"$log" 2>&1 ||
    { cat "$log" >&2; fail "the $what's signature does not verify against $ca; no setup written"; }
  # One line, naming the signing tool's report (it exits 0 all the same).
  if [ -n "$timestamp" ] && ! grep -q "^Timestamp Server Signature verification: ok" "$log"; then
    fail "the $what's time stamp does not verify$([ -n "${TIMESTAMP_ROOT:-}" ] && echo " against $TIMESTAMP_ROOT" ||
      echo "; set TIMESTAMP_ROOT to the time-stamping authority's CA certificate"); no setup written (the report: $log)"
  fi
}
if [ -n "$ca" ]; then
  mkdir -p "$tree/verify"
  rm -f "$tree/verify/derived-uninstaller.exe"
  "$packer" derive --in "$setup" --out "$tree/verify/derived-uninstaller.exe" >"$tree/verify.log" 2>&1 ||
    { cat "$tree/verify.log" >&2; fail "the uninstaller cannot be derived from $setup; no setup written"; }
  verify_signature setup "$setup" "$tree/verify/setup.log"
  verify_signature uninstaller "$tree/verify/derived-uninstaller.exe" "$tree/verify/uninstaller.log"
fi

# Through OUT.part, which goes again if the copy fails or is interrupted.
mkdir -p "$(dirname "$out")" || fail "cannot make the folder of $out; no setup written"
trap 'rm -f "$out.part"' EXIT
cp "$setup" "$out.part" && mv -f "$out.part" "$out" || fail "cannot write $out; no setup written"
trap - EXIT
echo "make-setup: wrote $out ($(stat -c %s "$out") bytes) with the files of $dir"
stamped=$([ -n "$timestamp" ] && echo ", time-stamped by $timestamp" || echo "")
if [ $test_signing -eq 1 ]; then
  echo "make-setup: signed with the TEST certificate of $tree/signing$stamped: a trial setup, not to be shipped"
else
  echo "make-setup: the setup and its uninstaller are signed with $cert$stamped$([ -n "$ca" ] && echo ", verified against $ca" || echo "; set SIGNING_ROOT to have the signatures verified")"
fi
