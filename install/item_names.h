// What follows the file-name prefix (FILE_PREFIX) or the short title (SHORT_TITLE) in
// the installed names that the payload manifest does not list: the uninstaller, the
// publication's ini file and the installation marker in the folder, and the uninstall
// shortcut in the group. The item table builds its names from them; the packer checks
// an edition's path lengths with them.
#pragma once

#define UNINSTALLER_NAME_SUFFIX "set.exe"
#define INI_FILE_NAME_SUFFIX "V.ini"
#define MARKER_NAME_SUFFIX "done.txt"
#define UNINSTALL_SHORTCUT_SUFFIX " Uninstall"
