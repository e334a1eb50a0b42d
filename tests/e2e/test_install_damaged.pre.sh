# Pre-step of test_install_damaged: a setup copy that loses its end while it runs. The
# loader refuses an image that is short from the start, so the cut has to come after
# the start, from the host side (the running setup holds its file against writers).
# A watcher waits for C:\damaged\truncate.request, which holds a byte count or the word
# "restore": it cuts C:\damaged\TruncatedSetup.exe to that length, or appends the part of
# C:\damaged\Original.exe that the cut removed (the same file, which the setup keeps open),
# and answers with C:\damaged\truncate.done; it ends with this test's runner.
set -u
folder="$DRIVE_C/damaged"
mkdir -p "$folder"
runner=$PPID
env -u WINEPREFIX setsid bash -c '
  cut=0
  while kill -0 "$1" 2>/dev/null; do
    if [ -f "$2/truncate.request" ]; then
      request=$(tr -dc 0-9a-z < "$2/truncate.request")
      rm -f "$2/truncate.request"
      if [ "$request" = restore ]; then
        # Only the part that was cut off is written back: rewriting the whole file would
        # empty it for a moment, and the pages the running setup maps from it (its code too).
        tail -c +$((cut + 1)) "$2/Original.exe" >> "$2/TruncatedSetup.exe" && echo restored > "$2/truncate.done"
      else
        cut=$request
        truncate -s "$request" "$2/TruncatedSetup.exe" && echo "$request" > "$2/truncate.done"
      fi
    fi
    sleep 0.2
  done
' truncate-watcher "$runner" "$folder" </dev/null >/dev/null 2>&1 &
echo "test_install_damaged.pre: watching $folder/truncate.request"
