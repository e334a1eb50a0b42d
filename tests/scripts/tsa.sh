#!/usr/bin/env bash
# A time-stamping authority (RFC 3161) on 127.0.0.1 for the signing tests: openssl's
# `ts -reply` behind socat, with a test TSA certificate (extended key usage
# timeStamping) issued by a TSA root of its own.
#
#   tsa.sh start DIR MODE   makes the certificates in DIR (once), starts the responder
#                           and prints its URL; MODE is 'reply' (a time stamp) or
#                           'garbage' (HTTP 200 with bytes that are no time stamp)
#   tsa.sh stop DIR         stops the responder started in DIR
#   tsa.sh respond DIR MODE one HTTP exchange on stdin and stdout (socat runs this)
#
# DIR/tsa-root.pem is the root that verifies the time stamps (-TSA-CAfile).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
command=${1:?usage: tsa.sh start|stop|respond DIR [MODE]}
dir=${2:?usage: tsa.sh start|stop|respond DIR [MODE]}

make_certificates() {
  [ -f "$dir/tsa.pem" ] && return 0
  mkdir -p "$dir"
  cat >"$dir/tsa.cnf" <<CNF
[req]
distinguished_name = dn
prompt = no
[dn]
CN = Test Time-Stamping Authority
[root_ext]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[tsa_ext]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = critical, timeStamping
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[tsa]
default_tsa = tsa_config
[tsa_config]
serial = $dir/tsa.serial
crypto_device = builtin
signer_cert = $dir/tsa.pem
certs = $dir/tsa-root.pem
signer_key = $dir/tsa.key
signer_digest = sha256
default_policy = 1.3.6.1.4.1.99999.1
digests = sha1, sha256, sha384, sha512
accuracy = secs:1
ordering = no
tsa_name = no
ess_cert_id_chain = no
ess_cert_id_alg = sha256
CNF
  openssl req -x509 -newkey rsa:2048 -nodes -keyout "$dir/tsa-root.key" -out "$dir/tsa-root.pem" -days 3650 \
    -subj "/CN=Test TSA Root" -config "$dir/tsa.cnf" -extensions root_ext -sha256 2>/dev/null
  openssl req -new -newkey rsa:2048 -nodes -keyout "$dir/tsa.key" -out "$dir/tsa.csr" -config "$dir/tsa.cnf" 2>/dev/null
  openssl x509 -req -in "$dir/tsa.csr" -CA "$dir/tsa-root.pem" -CAkey "$dir/tsa-root.key" -set_serial 0x2001 \
    -days 3650 -sha256 -extfile "$dir/tsa.cnf" -extensions tsa_ext -out "$dir/tsa.pem" 2>/dev/null
  echo 01 >"$dir/tsa.serial"
}

# One request: the headers up to the empty line, then Content-Length bytes of query.
respond() {
  local mode=$1 line length=0 work
  while IFS= read -r line; do
    line=${line%$'\r'}
    [ -z "$line" ] && break
    case "${line,,}" in content-length:*) length=${line#*:}; length=${length// /} ;; esac
  done
  work=$(mktemp -d "$dir/request.XXXXXX")
  head -c "$length" >"$work/query.tsq"
  if [ "$mode" = garbage ]; then
    printf 'this is no time stamp reply' >"$work/reply.tsr"
  else
    openssl ts -reply -config "$dir/tsa.cnf" -queryfile "$work/query.tsq" -out "$work/reply.tsr" 2>"$work/error.log" ||
      : >"$work/reply.tsr"
  fi
  printf 'HTTP/1.1 200 OK\r\nContent-Type: application/timestamp-reply\r\nContent-Length: %s\r\nConnection: close\r\n\r\n' \
    "$(stat -c %s "$work/reply.tsr")"
  cat "$work/reply.tsr"
  rm -rf "$work"
}

case "$command" in
  start)
    mode=${3:?usage: tsa.sh start DIR reply|garbage}
    make_certificates
    # A free port: try a few at random until socat holds one.
    for _ in $(seq 1 20); do
      port=$((20000 + RANDOM % 40000))
      socat "TCP-LISTEN:$port,bind=127.0.0.1,reuseaddr,fork" \
        SYSTEM:"bash '$here/tsa.sh' respond '$dir' '$mode'" </dev/null >/dev/null 2>"$dir/socat.log" &
      pid=$!
      sleep 0.3
      if kill -0 "$pid" 2>/dev/null; then
        echo "$pid" >"$dir/socat.pid"
        echo "http://127.0.0.1:$port/"
        exit 0
      fi
    done
    echo "tsa.sh: no free port for the responder" >&2
    exit 1
    ;;
  stop)
    [ -f "$dir/socat.pid" ] && kill "$(cat "$dir/socat.pid")" 2>/dev/null
    rm -f "$dir/socat.pid"
    ;;
  respond) respond "${3:-reply}" ;;
  *) echo "usage: tsa.sh start|stop|respond DIR [MODE]" >&2; exit 2 ;;
esac
