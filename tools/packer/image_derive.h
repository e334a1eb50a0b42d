// The uninstaller image of a setup file, made by the engine's own image code.
#pragma once
#include <string>

#include "tools/packer/pe_file.h"

// Writes into 'image' the uninstaller image that the setup writes at install time.
// False with a message if the setup's layout does not allow one.
bool DeriveImage(const Bytes& setup, Bytes& image, std::string& error);
