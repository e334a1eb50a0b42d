// The header flags that a shipped program must carry.
//
// - Base relocations kept (the file header does not say they are stripped, and the base
//   relocation directory is not empty) and DYNAMIC_BASE set: the loader may place the
//   image at any address, and a system that enforces address randomisation for every
//   image refuses one without relocations.
// - TERMINAL_SERVER_AWARE set: on a terminal server the system does not redirect the
//   program's registry and system-folder accesses per session for compatibility.
// - The base relocations lie in a section before the last one, which holds the
//   resources: the uninstaller image is the setup cut short inside its last section
//   (install/image_layout.h), so that section must be the resource section.
#pragma once
#include <string>

#include "tools/packer/pe_file.h"

// False with a message naming every flag or rule that the file breaks.
bool CheckHeaderFlags(const Bytes& file, std::string& error);
