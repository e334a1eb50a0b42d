// The uninstaller image that an installation writes, made here the way the install
// sequence makes it (the setup file read through the payload stream with method 0 in
// steps of 32256 bytes, each step patched and added to the checksum, the checksum
// written last), is byte for byte the image that the build signed, and runs in
// uninstaller mode. The setup's last payload item decodes from the file without a read
// error to the CRC that the item table expects.
//
// Paths: SETUP_EXE (the built setup, a Windows path) and TARGET_DIR (the target build
// tree, a host path, reached through drive Z:), both set by the test runner.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "install/crc32.h"
#include "base/file_util.h"
#include "install/image_layout.h"
#include "install/item_table.h"
#include "install/payload.h"
#include "install/payload_stream.h"

namespace {

// The decoder, with its stream, that these tests read items with.
ContextDecoder TestDecoder;
PayloadStream& TestStream = TestDecoder.stream;

constexpr char IMAGE_NAME[] = "Qa[Atlas-2013]set.exe";

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// A host path as Wine's drive Z: sees it.
std::string HostPathOnZ(const std::string& hostPath) {
  std::string path = "Z:" + hostPath;
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
  return path;
}

std::string SignedImagePath() { return HostPathOnZ(Env("TARGET_DIR") + "/signing/uninstaller-signed.exe"); }

std::vector<uint8_t> ReadWhole(const std::string& path) {
  std::vector<uint8_t> bytes;
  HANDLE file = OpenForReading(path.c_str());
  if (file == INVALID_HANDLE_VALUE) return bytes;
  uint8_t buffer[65536];
  uint32_t got;
  while ((got = ReadBytes(file, buffer, sizeof buffer)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
  CloseFile(file);
  return bytes;
}

// A PE file mapped as an image (not run), as the loader maps the program itself.
struct MappedImage {
  HMODULE handle = nullptr;
  const uint8_t* base = nullptr;
  explicit MappedImage(const std::string& path) {
    handle = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE | LOAD_LIBRARY_AS_DATAFILE);
    // The handle of a resource-only mapping carries flags in its low bits.
    if (handle) base = reinterpret_cast<const uint8_t*>(reinterpret_cast<uintptr_t>(handle) & ~uintptr_t{3});
  }
  ~MappedImage() {
    if (handle) FreeLibrary(handle);
  }
};

bool CaptureMapped(const MappedImage& mapped, ImageLayout* layout) {
  return mapped.base && CaptureImageLayout(ModuleImageView(mapped.base), layout);
}

ImageLayout SetupLayout;

// Writes the image as the install sequence's file step does. Returns false with a
// message on a read or write failure.
bool WriteImageInSteps(const std::string& setupPath, const ImageLayout& layout, const char* outPath,
                       std::string& failure, uint32_t& steps) {
  static uint8_t chunk[CHUNK_SIZE];
  HANDLE setup = OpenForReading(setupPath.c_str());
  HANDLE out = CreateNewFile(outPath);
  if (setup == INVALID_HANDLE_VALUE || out == INVALID_HANDLE_VALUE) {
    failure = "cannot open the setup or create the image";
    if (setup != INVALID_HANDLE_VALUE) CloseFile(setup);
    if (out != INVALID_HANDLE_VALUE) CloseFile(out);
    return false;
  }
  TestStream.file = setup;
  TestStream.ReadFailed = false;
  ResetStream(&TestStream);
  uint32_t remaining = ImageLength(layout);
  PayloadStart start = BeginPayload(&TestDecoder, PAYLOAD_METHOD_MAPPED, 0, remaining);
  ImageChecksumState checksum = {0, 0};
  uint32_t n = start.bytesSupplied;
  for (uint32_t i = 0; i < n; ++i) chunk[i] = start.firstBytes[i];
  uint32_t done = 0;
  steps = 0;
  bool ok = true;
  for (;;) {
    ++steps;
    while (n < CHUNK_SIZE && n < remaining) {
      if (TestStream.ReadFailed) {
        failure = "read error at image byte " + std::to_string(done + n);
        ok = false;
        break;
      }
      chunk[n++] = NextPayloadByte(&TestDecoder, PAYLOAD_METHOD_MAPPED);
    }
    if (!ok) break;
    if (n > remaining) n = remaining;
    remaining -= n;
    PatchImageChunk(layout, chunk, checksum.windowStart);
    AddImageChecksum(&checksum, chunk, n);
    checksum.windowStart += n;
    if (WriteBytes(out, chunk, n) != 0) {
      failure = "write error";
      ok = false;
      break;
    }
    done += n;
    if (n < CHUNK_SIZE) break;
    n = 0;
  }
  if (ok) {
    uint32_t value = FinishImageChecksum(checksum, done);
    uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    SeekTo(out, layout.eLfanew + PE_CHECKSUM);
    WriteBytes(out, bytes, 4);
  }
  TestStream.file = INVALID_STREAM_HANDLE;
  CloseFile(out);
  CloseFile(setup);
  return ok;
}

class UninstallerImage : public ::testing::Test {
 protected:
  void SetUp() override {
    setupPath_ = Env("SETUP_EXE");
    ASSERT_FALSE(setupPath_.empty()) << "SETUP_EXE is not set";
    ASSERT_FALSE(Env("TARGET_DIR").empty()) << "TARGET_DIR is not set";
    MappedImage setup(setupPath_);
    ASSERT_NE(setup.base, nullptr) << "cannot map " << setupPath_ << ", error " << GetLastError();
    ASSERT_TRUE(CaptureMapped(setup, &SetupLayout)) << setupPath_;
    ASSERT_EQ(SetupLayout.runMode, IMAGE_RUN_SETUP);
  }
  std::string setupPath_;
};

TEST_F(UninstallerImage, WrittenInStepsEqualsTheSignedImage) {
  std::string failure;
  uint32_t steps = 0;
  ASSERT_TRUE(WriteImageInSteps(setupPath_, SetupLayout, IMAGE_NAME, failure, steps)) << failure;
  std::vector<uint8_t> written = ReadWhole(IMAGE_NAME);
  std::vector<uint8_t> signedImage = ReadWhole(SignedImagePath());
  ASSERT_FALSE(signedImage.empty()) << SignedImagePath();
  ASSERT_EQ(written.size(), ImageLength(SetupLayout));
  EXPECT_EQ(steps, ImageLength(SetupLayout) / CHUNK_SIZE + 1);
  ASSERT_EQ(written.size(), signedImage.size());
  size_t firstDifference = 0;
  while (firstDifference < written.size() && written[firstDifference] == signedImage[firstDifference]) ++firstDifference;
  EXPECT_EQ(firstDifference, written.size()) << "first difference at byte " << firstDifference;
  // The image ends with the certificate record, and its table entry points at it.
  uint32_t lfanew = SetupLayout.eLfanew;
  uint32_t tableOffset = 0, tableSize = 0;
  memcpy(&tableOffset, written.data() + lfanew + PE_CERTIFICATE_TABLE_OFFSET, 4);
  memcpy(&tableSize, written.data() + lfanew + PE_CERTIFICATE_TABLE_SIZE, 4);
  EXPECT_EQ(tableSize, SetupLayout.certificateSize);
  EXPECT_EQ(uint64_t{tableOffset} + tableSize, written.size());
  EXPECT_EQ(written[tableOffset + 4], 0x00);  // wRevision 0x0200
  EXPECT_EQ(written[tableOffset + 5], 0x02);
  EXPECT_EQ(written[tableOffset + 6], 0x02);  // WIN_CERT_TYPE_PKCS_SIGNED_DATA
}

TEST_F(UninstallerImage, WrittenImageRunsAsTheUninstaller) {
  std::string failure;
  uint32_t steps = 0;
  ASSERT_TRUE(WriteImageInSteps(setupPath_, SetupLayout, IMAGE_NAME, failure, steps)) << failure;
  MappedImage image(IMAGE_NAME);
  ASSERT_NE(image.base, nullptr) << "the loader does not map the written image, error " << GetLastError();
  static ImageLayout layout;
  ASSERT_TRUE(CaptureMapped(image, &layout));
  EXPECT_EQ(layout.runMode, IMAGE_RUN_UNINSTALLER);
  EXPECT_TRUE(layout.certificateFound);
  EXPECT_EQ(layout.lastVirtualSize, SetupLayout.truncatedSectionSize);
  EXPECT_EQ(layout.certificateSize, 0u);  // resource 1999 of the image is empty
}

// The last item is the publication's program, stored coded at the end of the file:
// decoding it reads as far as the decoder looks ahead, which the build's slack covers.
TEST_F(UninstallerImage, LastPayloadItemDecodesWithoutAReadError) {
  MappedImage setup(setupPath_);
  ASSERT_NE(setup.base, nullptr);
  HRSRC found = FindResourceA(setup.handle, MAKEINTRESOURCEA(2007), MAKEINTRESOURCEA(PAYLOAD_RESOURCE_TYPE));
  ASSERT_NE(found, nullptr);
  HRSRC after = FindResourceA(setup.handle, MAKEINTRESOURCEA(2008), MAKEINTRESOURCEA(PAYLOAD_RESOURCE_TYPE));
  EXPECT_EQ(after, nullptr) << "2007 is not the last item";
  const IMAGE_RESOURCE_DATA_ENTRY* entry = reinterpret_cast<const IMAGE_RESOURCE_DATA_ENTRY*>(found);
  ASSERT_EQ(entry->CodePage, PAYLOAD_METHOD_CODED);
  HANDLE file = OpenForReading(setupPath_.c_str());
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  TestStream.file = file;
  TestStream.ReadFailed = false;
  ResetStream(&TestStream);
  PayloadStart start = BeginPayload(&TestDecoder, entry->CodePage, entry->OffsetToData - SetupLayout.sectionDelta, entry->Size);
  ASSERT_TRUE(start.succeeded);
  uint32_t crc = CRC32_INITIAL;
  uint32_t produced = 0;
  bool readFailed = false;
  while (produced < start.outputSize) {
    if (TestStream.ReadFailed) {
      readFailed = true;
      break;
    }
    uint8_t byte = NextPayloadByte(&TestDecoder, entry->CodePage);
    crc = Crc32Update(CRC32_POLYNOMIAL, crc, &byte, 1);
    ++produced;
  }
  TestStream.file = INVALID_STREAM_HANDLE;
  CloseFile(file);
  EXPECT_FALSE(readFailed) << "read error after " << produced << " of " << start.outputSize << " bytes";
  EXPECT_EQ(produced, start.outputSize);
  // Row 12 of the item table: the publication's program, with the CRC the build computed.
  EXPECT_EQ(~crc, InstallItemTable[11].expectedCrc);
  EXPECT_NE(InstallItemTable[11].expectedCrc, 0u);
}

}  // namespace
