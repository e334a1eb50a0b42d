#!/usr/bin/env bash
# Signs a PE file with osslsigncode (SHA-256) and, when a URL is given, has the
# signature time-stamped by that RFC 3161 time-stamping authority, so that it stays
# valid after the certificate has expired.
#
# Usage: sign-file.sh OSSLSIGNCODE CERT KEY DESCRIPTION IN OUT [TIMESTAMP_URL]
#
# OUT is written through OUT.part. When signing fails, osslsigncode's output goes to
# stderr, followed by one line that says what failed; that line is also left in
# OUT.failed (scripts/make-setup.sh shows it), and the exit status is 1.
set -uo pipefail
osslsigncode=$1 cert=$2 key=$3 description=$4 in=$5 out=$6 url=${7:-}
rm -f "$out.part" "$out.failed"
timestamp=()
[ -z "$url" ] || timestamp=(-ts "$url")
if log=$("$osslsigncode" sign -certs "$cert" -key "$key" -h sha256 -n "$description" "${timestamp[@]}" \
  -in "$in" -out "$out.part" 2>&1); then
  mv -f "$out.part" "$out"
  exit 0
fi
rm -f "$out.part"
echo "$log" >&2
if [ -n "$url" ] && grep -qiE "timestamp|HTTP failure" <<<"$log"; then
  line="the time-stamping authority at $url gave no time stamp for $(basename "$out") (it did not answer, or its answer was no RFC 3161 time-stamp reply): check the URL, or build again when it answers"
else
  line="osslsigncode could not sign $(basename "$out") with $cert: $(grep -v '^[0-9A-F]*:error:' <<<"$log" | tail -1)"
fi
echo "$line" >"$out.failed"
echo "sign-file: $line" >&2
exit 1
