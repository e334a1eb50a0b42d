# Pre-step of test_context_decoder: a publication-like file of text and noise, several
# times the stream's 32 KB cache once coded, and its method-3 item as the packer writes
# it, at the start of a file and 301 bytes into another, in C:\decoder.
set -eu
out="$DRIVE_C/decoder"
mkdir -p "$out"
{
  for n in $(seq 1 6000); do echo "plate $n: the rivers of the atlas, $((n * 37 % 1009)) leagues"; done
  head -c 90000 /dev/zero | openssl enc -aes-128-ctr -nosalt -K 0123456789abcdef0123456789abcdef \
    -iv 00000000000000000000000000000000
  for n in $(seq 1 3000); do echo "index $n"; done
} >"$out/original.bin"
"$BUILD_DIR/packer" encode --in "$out/original.bin" --out "$out/item.m3"
{ head -c 301 /dev/zero; cat "$out/item.m3"; } >"$out/item-at-301.m3"
