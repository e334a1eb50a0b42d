#include "tools/packer/commands.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "install/crc32.h"
#include "tools/packer/certificate.h"
#include "tools/packer/image_derive.h"
#include "tools/packer/payload_layout.h"
#include "tools/packer/payload_table.h"
#include "tools/packer/prepare.h"
#include "tools/packer/setup_fix.h"

namespace {

bool Fail(std::string& error, const std::string& text) {
  error = text;
  return false;
}

bool ReadText(const std::string& path, std::string& text, std::string& error) {
  Bytes bytes;
  if (!ReadWholeFile(path, bytes, error)) return false;
  text.assign(bytes.begin(), bytes.end());
  return true;
}

// Leaves a file that already holds these bytes untouched, so that the build does not
// recompile what depends on it.
bool WriteIfChanged(const std::string& path, const Bytes& bytes, std::string& error) {
  Bytes existing;
  std::string ignored;
  if (ReadWholeFile(path, existing, ignored) && existing == bytes) return true;
  return WriteFileAtomically(path, bytes, error);
}

bool WriteTextIfChanged(const std::string& path, const std::string& text, std::string& error) {
  return WriteIfChanged(path, Bytes(text.begin(), text.end()), error);
}

// A path that the resource compiler can take inside a quoted string.
bool UsablePath(const std::string& path, std::string& error) {
  if (path.find('"') != std::string::npos) return Fail(error, "path contains a quote: " + path);
  return true;
}

bool ReadTable(const std::string& path, std::vector<PayloadItem>& items, std::string& error) {
  std::string text;
  if (!ReadText(path, text, error)) return false;
  if (!ParseTable(text, items, error)) return Fail(error, path + ": " + error);
  return true;
}

// One item of the manifest: its stored file is written under the output folder.
struct PreparedItem {
  PayloadItem item;
  Bytes stored;
};

bool PrepareItem(const PayloadItem& wanted, const std::string& dataDir, const std::string& outDir,
                 PreparedItem& prepared, std::string& error) {
  Bytes source;
  if (!ReadWholeFile(dataDir + "/" + wanted.file, source, error)) {
    return Fail(error, "payload item " + std::to_string(wanted.id) + ": " + error);
  }
  if (source.size() > 0x7FFFFFFFu) return Fail(error, wanted.file + ": item too large");
  prepared.item = wanted;
  auto start = std::chrono::steady_clock::now();
  if (!StoreItem(source, prepared.item.method, prepared.stored, error)) {
    return Fail(error, wanted.file + ": " + error);
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  prepared.item.storedSize = static_cast<uint32_t>(prepared.stored.size());
  prepared.item.outputSize = static_cast<uint32_t>(source.size());
  prepared.item.crc = Crc32Of(source.data(), static_cast<uint32_t>(source.size()));
  prepared.item.file = outDir + "/payload/" + std::to_string(wanted.id) + ".bin";
  if (wanted.method == PAYLOAD_METHOD_CODED) {
    std::printf("packer: %s: %u -> %u bytes (method %u) in %.2f s\n", wanted.file.c_str(),
                prepared.item.outputSize, prepared.item.storedSize, prepared.item.method, seconds);
  }
  return UsablePath(prepared.item.file, error);
}

}  // namespace

bool RunPrepare(const std::vector<std::string>& values, std::string& error) {
  const std::string& dataDir = values[1];
  const std::string& outDir = values[2];
  std::string manifest;
  std::vector<PayloadItem> wanted;
  if (!ReadText(values[0], manifest, error)) return false;
  if (!ParseManifest(manifest, wanted, error)) return Fail(error, values[0] + ": " + error);
  std::vector<PreparedItem> prepared(wanted.size());
  for (size_t i = 0; i < wanted.size(); ++i) {
    if (!PrepareItem(wanted[i], dataDir, outDir, prepared[i], error)) return false;
  }
  // The engine counts the installed bytes, the uninstaller image included, in 32 bits.
  uint64_t total = 0;
  for (const PreparedItem& p : prepared) total += p.item.outputSize;
  if (total > 0xF0000000u) return Fail(error, "the payload is too large for a setup");
  // Everything is known to be good: write the outputs, the script last.
  std::error_code ignored;
  std::filesystem::create_directories(outDir + "/payload", ignored);  // a failure shows in the writes
  std::vector<PayloadItem> items;
  for (const PreparedItem& p : prepared) {
    if (!WriteIfChanged(p.item.file, p.stored, error)) return false;
    items.push_back(p.item);
  }
  std::string placeholder = outDir + "/placeholder.bin";
  return UsablePath(placeholder, error) && WriteIfChanged(placeholder, Bytes(PLACEHOLDER_MAX_SIZE, 0), error) &&
         WriteTextIfChanged(outDir + "/payload.table", FormatTable(items), error) &&
         WriteTextIfChanged(outDir + "/payload_crcs.h", FormatCrcHeader(items), error) &&
         WriteTextIfChanged(outDir + "/payload.rc", FormatResourceScript(items, placeholder), error);
}

bool RunScript(const std::vector<std::string>& values, std::string& error) {
  std::vector<PayloadItem> items;
  Bytes certificate;
  if (!ReadTable(values[0], items, error) || !ReadWholeFile(values[1], certificate, error) ||
      !UsablePath(values[1], error)) {
    return false;
  }
  return WriteTextIfChanged(values[2], FormatResourceScript(items, values[1]), error);
}

bool RunFix(const std::vector<std::string>& values, std::string& error) {
  std::vector<PayloadItem> items;
  Bytes linked, setup;
  if (!ReadTable(values[0], items, error) || !ReadWholeFile(values[1], linked, error)) return false;
  if (!FixSetup(linked, items, setup, error)) return Fail(error, values[1] + ": " + error);
  return WriteFileAtomically(values[2], setup, error);
}

bool RunDerive(const std::vector<std::string>& values, std::string& error) {
  Bytes setup, image;
  if (!ReadWholeFile(values[0], setup, error)) return false;
  if (!DeriveImage(setup, image, error)) return Fail(error, values[0] + ": " + error);
  return WriteFileAtomically(values[1], image, error);
}

bool RunExtractCertificate(const std::vector<std::string>& values, std::string& error) {
  Bytes image, record;
  if (!ReadWholeFile(values[0], image, error)) return false;
  if (!ExtractCertificate(image, record, error)) return Fail(error, values[0] + ": " + error);
  return WriteFileAtomically(values[1], record, error);
}

bool RunCheck(const std::vector<std::string>& values, std::string& error) {
  Bytes setup, image, signedImage;
  if (!ReadWholeFile(values[0], setup, error) || !ReadWholeFile(values[1], signedImage, error)) return false;
  if (!DeriveImage(setup, image, error)) return Fail(error, values[0] + ": " + error);
  size_t common = std::min(image.size(), signedImage.size());
  for (size_t i = 0; i < common; ++i) {
    if (image[i] != signedImage[i]) {
      return Fail(error, "the derived image differs from the signed image at byte " + std::to_string(i));
    }
  }
  if (image.size() != signedImage.size()) {
    return Fail(error, "the derived image has " + std::to_string(image.size()) + " bytes, the signed image " +
                           std::to_string(signedImage.size()));
  }
  std::printf("packer: the image derived from %s equals %s (%zu bytes)\n", values[0].c_str(), values[1].c_str(),
              image.size());
  return true;
}

bool RunLayout(const std::string& path, std::string& error) {
  Bytes file;
  PayloadLayout layout;
  if (!ReadWholeFile(path, file, error)) return false;
  bool ok = ReadPayloadLayout(file, layout, error);
  std::printf("%s: %zu bytes; last section at file offset %u, %u bytes raw, %u virtual\n", path.c_str(), file.size(),
              layout.section.pointerToRawData, layout.section.sizeOfRawData, layout.section.virtualSize);
  for (const PayloadEntry& entry : layout.entries) {
    std::printf("  %u: data at %u, %u bytes, method %u\n", entry.id, entry.dataOffset, entry.size, entry.codePage);
  }
  return ok;
}
