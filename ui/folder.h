// The folder field of the main dialog: the installation folder (install/folder_path.h)
// normalised and shown.
#pragma once

#include "install/folder_path.h"

// NormaliseFolder, then shows FolderText in field 1000 and stops the prior-installation
// timer of the main dialog. Returns NormaliseFolder's validity.
bool RefreshFolder();
// NormaliseFolder, then shows FolderText in field 1000.
void ShowFolder();
