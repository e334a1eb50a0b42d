# Pre-step of test_planted_links: symbolic links of the host planted where the setup
# will act, as another account that can write there would plant them, each pointing
# into C:\Outside (whose bytes the scenarios check):
#   C:\LinkedItems\Qa[Atlas-2013]1.dat .. 5.dat    -> C:\Outside\data1.dat .. data5.dat
#   C:\LinkedUninstaller\Qa[Atlas-2013]set.exe     -> C:\Outside\program.exe
#   C:\LinkedLevel                                  -> C:\Outside\level (a folder)
#   the all-users group folder "Quillmark"          -> C:\Outside\group (a folder)
#   the current user's group: "Quillmark Atlas (2013).lnk" -> C:\Outside\victim.dat
# and a second process that, once the driver asks for it (C:\swap-now), swaps files of
# an installation for links (C:\swap-list: one "file target" pair per line, Windows
# paths below C:\) and says so (C:\swap-done). It ends by itself after two minutes.
set -eu
out="$DRIVE_C/Outside"
mkdir -p "$out/level" "$out/group"
for n in 1 2 3 4 5; do printf 'data file %s of the user\r\n' "$n" > "$out/data$n.dat"; done
printf 'MZ the program of the user\r\n' > "$out/program.exe"
printf 'in the folder of the user\r\n' > "$out/level/keep.txt"
printf 'in the group of the user\r\n' > "$out/group/keep.txt"
printf 'the victim\r\n' > "$out/victim.dat"
for n in 1 2 3 4 5; do printf 'swapped-in target %s\r\n' "$n" > "$out/swap$n.dat"; done

mkdir -p "$DRIVE_C/LinkedItems" "$DRIVE_C/LinkedUninstaller"
for n in 1 2 3 4 5; do ln -s "../Outside/data$n.dat" "$DRIVE_C/LinkedItems/Qa[Atlas-2013]$n.dat"; done
ln -s ../Outside/program.exe "$DRIVE_C/LinkedUninstaller/Qa[Atlas-2013]set.exe"
ln -s Outside/level "$DRIVE_C/LinkedLevel"

common="$DRIVE_C/ProgramData/Microsoft/Windows/Start Menu/Programs"
ln -s "$out/group" "$common/Quillmark"
for user in "$DRIVE_C"/users/*; do
  programs="$user/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
  [ -d "$programs" ] || continue
  mkdir -p "$programs/Quillmark"
  ln -s "$out/victim.dat" "$programs/Quillmark/Quillmark Atlas (2013).lnk"
done

# The swapping process.
(
  for _ in $(seq 1200); do
    if [ -e "$DRIVE_C/swap-now" ]; then
      while read -r file target; do
        file=$(printf '%s' "$file" | tr '\\' '/'); target=$(printf '%s' "$target" | tr '\\' '/')
        rm -f "$DRIVE_C/${file#C:/}"
        ln -s "$DRIVE_C/${target#C:/}" "$DRIVE_C/${file#C:/}"
      done < <(tr -d '\r' < "$DRIVE_C/swap-list")
      rm -f "$DRIVE_C/swap-now"
      : > "$DRIVE_C/swap-done"
      break
    fi
    sleep 0.1
  done
) </dev/null >/dev/null 2>&1 &
