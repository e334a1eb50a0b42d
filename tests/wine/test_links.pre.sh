# Pre-step of test_links: symbolic links of the host planted in the prefix, as another
# account would plant them in a folder it can write to. Each points to a file or a
# folder in C:\outside, whose bytes the test checks afterwards.
set -eu
out="$DRIVE_C/outside"
links="$DRIVE_C/links"
mkdir -p "$out/dir" "$links/journal"
for name in a b c d e f; do printf 'outside %s\r\n' "$name" > "$out/$name.dat"; done
printf 'in the folder outside\r\n' > "$out/dir/in.dat"
printf 'plain\r\n' > "$links/plain.dat"
ln -s ../outside/a.dat "$links/delete.dat"
ln -s ../outside/b.dat "$links/create.dat"
ln -s ../outside/none.dat "$links/dangling.dat"
ln -s ../outside/c.dat "$links/move.dat"
ln -s ../outside/d.dat "$links/shortcut.lnk"
ln -s plain.dat "$links/same-folder.dat"
ln -s ../outside/dir "$links/dirlink"
ln -s ../../outside/e.dat "$links/journal/Qa[Atlas-2013]1.dat"
ln -s ../../outside/f.dat "$links/journal/Qa[Atlas-2013]2#dat"
