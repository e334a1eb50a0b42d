// Fuzz target: CaptureImageLayout over arbitrary bytes, through both kinds of view,
// and the derivation of the uninstaller image when capture finds a setup. Inputs that
// begin with "MZ" are taken as whole files; any other input is a list of edits
// (offset, value) applied to a small well-formed setup, so that the fuzzer starts deep
// inside the resource directory.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "install/image_layout.h"
#include "tests/host/pe_fixture.h"

namespace {

std::vector<uint8_t> FileFromInput(const uint8_t* data, size_t size) {
  if (size >= 2 && data[0] == 'M' && data[1] == 'Z') return std::vector<uint8_t>(data, data + size);
  static const SyntheticPe base = BuildSyntheticPe({{1800, 30}, {1999, 40}, {2000, 50}, {2001, 700}});
  std::vector<uint8_t> file = base.file;
  for (size_t i = 0; i + 2 < size; i += 3) {
    uint32_t at = (data[i] | (data[i + 1] << 8)) % file.size();
    file[at] = data[i + 2];
  }
  return file;
}

void CheckLayout(const ImageLayout& layout) {
  if (layout.patchCount > IMAGE_PATCH_CAPACITY) std::abort();
  if (layout.runMode != IMAGE_RUN_SETUP && layout.patchCount != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> file = FileFromInput(data, size);
  ImageLayout layout;
  CaptureImageLayout(FileImageView(file.data(), file.size()), &layout);
  CheckLayout(layout);
  if (layout.runMode == IMAGE_RUN_SETUP) {
    std::vector<uint8_t> image;
    if (DeriveUninstallerImage(layout, file.data(), static_cast<uint32_t>(file.size()), &image)) {
      ImageLayout again;
      CaptureImageLayout(FileImageView(image.data(), image.size()), &again);
      CheckLayout(again);
    }
    std::vector<uint8_t> chunk(CHUNK_SIZE);
    PatchImageChunk(layout, chunk.data(), 0);
  }
  // The same bytes as a mapped module: the view trusts a header page of 4096 bytes and
  // SizeOfImage, so the buffer is made at least that large.
  std::vector<uint8_t> mapped = file;
  if (mapped.size() < 4096) mapped.resize(4096, 0);
  ImageView module = ModuleImageView(mapped.data());
  if (module.kind == IMAGE_VIEW_MODULE && module.size <= mapped.size()) {
    CaptureImageLayout(module, &layout);
    CheckLayout(layout);
  }
  return 0;
}
