#!/usr/bin/env bash
# Makes the build's test signing identity in DIR, once: a test certificate authority
# (ca.pem, ca.key) and a code-signing certificate issued by it (signer.pem, signer.key).
# The uninstaller image is signed with the latter and tests verify it against ca.pem.
# Everything is made in a temporary folder and moved into place at the end, so an
# interrupted run leaves nothing half-made.
#
# Usage: make-test-certificate.sh DIR [OPENSSL [DAYS]]   (DAYS: the code-signing
# certificate's validity, 3650 by default; the tests of time stamps make one of a day)
set -euo pipefail
dir=${1:?usage: make-test-certificate.sh DIR [OPENSSL [DAYS]]}
openssl=${2:-openssl}
days=${3:-3650}
mkdir -p "$dir"
if [ -f "$dir/ca.pem" ] && [ -f "$dir/signer.pem" ] && [ -f "$dir/signer.key" ]; then
  exit 0
fi
work=$(mktemp -d "$dir/.cert.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
cat > ca.cnf <<'CNF'
[req]
distinguished_name = dn
prompt = no
x509_extensions = ca_ext
[dn]
CN = Quorral Systems Test Root
O = Quorral Systems
[ca_ext]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
CNF
cat > signer.cnf <<'CNF'
[req]
distinguished_name = dn
prompt = no
[dn]
CN = Quorral Systems Test Code Signing
O = Quorral Systems
[signer_ext]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
CNF
"$openssl" req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 3650 -config ca.cnf -sha256 2>/dev/null
"$openssl" req -new -newkey rsa:2048 -nodes -keyout signer.key -out signer.csr -config signer.cnf 2>/dev/null
"$openssl" x509 -req -in signer.csr -CA ca.pem -CAkey ca.key -set_serial 0x1001 -days "$days" -sha256 \
  -extfile signer.cnf -extensions signer_ext -out signer.pem 2>/dev/null
mv ca.key ca.pem signer.key signer.pem "$dir/"
