/*
 * Turns a setup file held in memory into its uninstaller image: it captures the layout, requires
 * setup mode, then derives the image from the same bytes.
 */
#include "tools/packer/image_derive.h"

#include "install/image_layout.h"

bool DeriveImage(const Bytes& setup, Bytes& image, std::string& error) {
  image.clear();
  // DeriveUninstallerImage takes a 32-bit size, so 0xFFFFFFFF bytes is the most the cast below can
  // pass uncut.
  if (setup.size() > 0xFFFFFFFFu) {
    error = "the setup is larger than 4 GB";
    return false;
  }
  // The layout capture and the chunked copy are the engine's own, run on the file.
  static ImageLayout layout;
  ImageView view = FileImageView(setup.data(), setup.size());
  // The layout is static, so calls must not overlap.
  if (!CaptureImageLayout(view, &layout)) {
    error = "the engine cannot capture the setup's image layout";
    return false;
  }
  if (layout.runMode != IMAGE_RUN_SETUP) {
    error = "the file is not a setup (it would run as the uninstaller)";
    return false;
  }
  if (!DeriveUninstallerImage(layout, setup.data(), static_cast<uint32_t>(setup.size()), &image)) {
    error = "the uninstaller image cannot be read from the setup";
    return false;
  }
  return true;
}
