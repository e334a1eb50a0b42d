// The setup that the build produced: every payload item reads back through the
// engine's stream and decoder to the bytes whose CRC the item table expects, the last
// one without running off the file, and the derived uninstaller image is what was
// signed.
#include <gtest/gtest.h>

#include <string>

#include "install/crc32.h"
#include "install/payload.h"
#include "install/payload_stream.h"
#include "tools/packer/image_derive.h"
#include "tools/packer/payload_layout.h"
#include "tools/packer/payload_table.h"
#include "tools/packer/setup_fix.h"
#include "tests/host/stream_fixture.h"

namespace {

const std::string TARGET_DIR = std::string(BUILD_DIR) + "/target";

struct BuiltSetup {
  Bytes setup;
  std::vector<PayloadItem> table;
  PayloadLayout layout;
};

void LoadBuiltSetup(BuiltSetup& built) {
  std::string error;
  Bytes tableText;
  ASSERT_TRUE(ReadWholeFile(TARGET_DIR + "/QuillmarkAtlasSetup.exe", built.setup, error)) << error;
  ASSERT_TRUE(ReadWholeFile(TARGET_DIR + "/generated/payload.table", tableText, error)) << error;
  ASSERT_TRUE(ParseTable(std::string(tableText.begin(), tableText.end()), built.table, error)) << error;
  ASSERT_TRUE(CheckFixedSetup(built.setup, built.table, error)) << error;
  ASSERT_TRUE(ReadPayloadLayout(built.setup, built.layout, error)) << error;
}

// Reads one item as the install sequence does: BeginPayload, then one byte at a time
// with ReadFailed tested before each. Returns the bytes read before a failure.
Bytes ReadItem(const Bytes& setup, const PayloadEntry& entry, bool& readFailed) {
  StreamMemoryFile file{setup.data(), static_cast<uint32_t>(setup.size()), 0, false};
  TestStream.file = &file;
  TestStream.ReadFailed = false;
  ResetStream(&TestStream);
  PayloadStart start = BeginPayload(&TestDecoder, entry.codePage, entry.dataOffset, entry.size);
  Bytes out(start.firstBytes, start.firstBytes + start.bytesSupplied);
  out.resize(std::min<size_t>(out.size(), start.outputSize));
  readFailed = !start.succeeded;
  while (!readFailed && out.size() < start.outputSize) {
    if (TestStream.ReadFailed) {
      readFailed = true;
      break;
    }
    out.push_back(NextPayloadByte(&TestDecoder, entry.codePage));
  }
  TestStream.file = INVALID_STREAM_HANDLE;
  return out;
}

TEST(PackerBuiltSetup, EveryItemReadsBackToItsCrcAndTheLastOneWithoutAReadError) {
  BuiltSetup built;
  LoadBuiltSetup(built);
  if (HasFatalFailure()) return;
  ASSERT_EQ(built.layout.entries.size(), built.table.size() + 2);
  for (size_t i = 0; i < built.table.size(); ++i) {
    const PayloadEntry& entry = built.layout.entries[i + 2];
    const PayloadItem& item = built.table[i];
    bool readFailed = false;
    Bytes output = ReadItem(built.setup, entry, readFailed);
    EXPECT_FALSE(readFailed) << "resource " << entry.id;
    ASSERT_EQ(output.size(), item.outputSize) << "resource " << entry.id;
    EXPECT_EQ(Crc32Of(output.data(), static_cast<uint32_t>(output.size())), item.crc) << "resource " << entry.id;
  }
  // The publication's program is the last item and is stored coded.
  EXPECT_EQ(built.layout.entries.back().id, 2007u);
  EXPECT_EQ(built.layout.entries.back().codePage, PAYLOAD_METHOD_CODED);
}

TEST(PackerBuiltSetup, DerivedImageEqualsTheSignedImage) {
  BuiltSetup built;
  LoadBuiltSetup(built);
  if (HasFatalFailure()) return;
  Bytes image, signedImage;
  std::string error;
  ASSERT_TRUE(DeriveImage(built.setup, image, error)) << error;
  ASSERT_TRUE(ReadWholeFile(TARGET_DIR + "/signing/uninstaller-signed.exe", signedImage, error)) << error;
  EXPECT_TRUE(image == signedImage) << "derived " << image.size() << " bytes, signed " << signedImage.size();
  // The image ends with resource 1999's record: the certificate table.
  const PayloadEntry& certificate = built.layout.entries[1];
  EXPECT_EQ(image.size(), uint64_t{certificate.dataOffset} + certificate.size);
}

}  // namespace
