#!/usr/bin/env bash
# Verifies the signature of the uninstaller image that a setup writes: derives the image
# from the setup with the packer (the engine's own code) and checks it with
# osslsigncode against the signing CA.
#
# Usage: verify-uninstaller-signature.sh PACKER SETUP CA_PEM WORK_DIR
set -euo pipefail
packer=$1 setup=$2 ca=$3 work=$4
mkdir -p "$work"
image="$work/derived-uninstaller.exe"
rm -f "$image"
"$packer" derive --in "$setup" --out "$image"
osslsigncode verify -CAfile "$ca" -in "$image"
