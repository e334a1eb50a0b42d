#include "tools/packer/image_derive.h"

bool DeriveImage(const Bytes& setup, Bytes& image, std::string& error) {
  (void)setup;
  image.clear();
  // TODO(integration): call DeriveUninstallerImage here (install/image_layout.h).
  error = "the engine's image code is not in this build";
  return false;
}
