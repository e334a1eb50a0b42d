/*
 * Checks how a layout is captured from a PE image and how a shorter uninstaller image is derived
 * from that layout. Most tests build a synthetic PE with numbered resources, wrap it in a file or
 * module view and run the capture, which fills a table of 32-bit patches. Derivation then takes
 * the layout and the setup's bytes, cuts the last section where resource 1999's data starts,
 * applies the patches, appends the certificate and stores a checksum. Other tests drive the chunk
 * patching and the checksum directly, or feed cut and corrupted images to the capture.
 */
#include <gtest/gtest.h>

#include <vector>

#include "install/image_layout.h"
#include "install/payload_stream.h"
#include "tests/host/pe_fixture.h"

namespace {

// Pairs of resource id and data size. 1999 has one item before it and two after it, so the cut
// must keep 1800's data and move the data offsets of 2000 and 2001.
const std::vector<SyntheticItem> DEFAULT_ITEMS = {{1800, 30}, {1999, 40}, {2000, 50}, {2001, 5000}};

// The standard PE checksum of a whole image, computed in one pass with its CheckSum
// field taken as 0.
uint32_t WholeImageChecksum(std::vector<uint8_t> image, uint32_t lfanew) {
  // The image is taken by value, so clearing the field leaves the caller's copy alone.
  Put32(image, lfanew + 88, 0);
  uint64_t sum = 0;
  for (size_t i = 0; i < image.size(); i += 2) {
    // Words are little-endian, and an odd last byte is paired with a zero high byte.
    sum += image[i] | (i + 1 < image.size() ? image[i + 1] << 8 : 0);
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  // A fold inside the loop can leave exactly 0x10000, for example from 0x10000 + 0xFFFF = 0x1FFFF.
  // This second fold turns that into 1 before the mask would drop the carry. The length is added
  // unfolded.
  sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<uint32_t>(sum & 0xFFFF) + static_cast<uint32_t>(image.size());
}

TEST(ImageLayout, CapturesTheSetupAndBuildsThePatchTableInOrder) {
  SyntheticPe pe = BuildSyntheticPe(DEFAULT_ITEMS);
  ImageLayout layout;
  ASSERT_TRUE(CaptureImageLayout(FileImageView(pe.file.data(), pe.file.size()), &layout));
  EXPECT_EQ(layout.runMode, IMAGE_RUN_SETUP);
  EXPECT_EQ(layout.eLfanew, SYN_LFANEW);
  EXPECT_EQ(layout.lastSectionHeader, SYN_LAST_SECTION_HEADER);
  EXPECT_EQ(layout.sectionDelta, SYN_RSRC_VA - SYN_RSRC_RAW);
  EXPECT_TRUE(layout.certificateFound);
  EXPECT_EQ(layout.certificateEntry, SYN_RSRC_VA + 184);
  EXPECT_EQ(layout.certificateOffsetToData, SYN_RSRC_VA + 264);
  EXPECT_EQ(layout.certificateSize, 40u);
  // 1999's data starts 264 bytes into the section, and that is the new section size. In the file
  // this is 0x600 + 264 = 0x708, where the 40 certificate bytes follow.
  EXPECT_EQ(layout.truncatedSectionSize, 264u);
  EXPECT_EQ(layout.endOfEntries, SYN_RSRC_VA + 232);
  EXPECT_EQ(ImageLength(layout), 0x600u + 264 + 40);

  // The order matters because 0x118 and 0x11C appear twice: first cleared, then set for a
  // certificate that is kept. 2000's data takes over 1999's old place at 0x2108, and 2001's
  // follows at 0x2108 + 56 = 0x2140, as 50 bytes are padded to a multiple of 8.
  const ImagePatch expected[] = {
      {0x1A8, 264},     // last section VirtualSize
      {0x1B0, 264},     // last section SizeOfRawData, not rounded
      {0x10C, 264},     // resource directory Size
      {0xD0, 0x3000},   // SizeOfImage 0x4000 - align(5360, 0x1000) + align(264, 0x1000)
      {0xA0, 0x400},    // SizeOfInitializedData 0x1800 - 0x1600 + 0x200
      {0xD8, 0},        // CheckSum
      {0x118, 0},       // certificate table offset
      {0x11C, 0},       // certificate table size
      {0x118, 0x708},   // certificate table offset: 1999's data
      {0x11C, 40},      // certificate table size
      {0x6BC, 0},       // 1999's data entry Size
      {0x6C8, 0x2108},  // 2000's OffsetToData moved down by 0x28
      {0x6D8, 0x2140},  // 2001's OffsetToData moved down by 0x28
  };
  // An assertion that stops the test, since the loop below indexes the expected rows by the
  // captured count.
  ASSERT_EQ(layout.patchCount, sizeof(expected) / sizeof(expected[0]));
  for (uint32_t i = 0; i < layout.patchCount; ++i) {
    EXPECT_EQ(layout.patches[i].fileOffset, expected[i].fileOffset) << "row " << i + 1;
    EXPECT_EQ(layout.patches[i].value, expected[i].value) << "row " << i + 1;
  }
}

TEST(ImageLayout, MappedModuleViewCapturesTheSameLayout) {
  SyntheticPe pe = BuildSyntheticPe(DEFAULT_ITEMS);
  std::vector<uint8_t> mapped = MapSyntheticPe(pe);
  ImageLayout fromFile;
  ImageLayout fromModule;
  ASSERT_TRUE(CaptureImageLayout(FileImageView(pe.file.data(), pe.file.size()), &fromFile));
  // The call gets a pointer and no length, so the size checked below has to come from the image's
  // own headers.
  ImageView module = ModuleImageView(mapped.data());
  ASSERT_EQ(module.kind, IMAGE_VIEW_MODULE);
  EXPECT_EQ(module.size, mapped.size());
  ASSERT_TRUE(CaptureImageLayout(module, &fromModule));
  EXPECT_EQ(fromModule.imageBase, mapped.data());
  EXPECT_EQ(fromModule.runMode, IMAGE_RUN_SETUP);
  EXPECT_EQ(fromModule.imageLength, fromFile.imageLength);
  ASSERT_EQ(fromModule.patchCount, fromFile.patchCount);
  // The patches hold file offsets even when captured from memory, where the sections lie at other
  // addresses.
  for (uint32_t i = 0; i < fromFile.patchCount; ++i) {
    EXPECT_EQ(fromModule.patches[i].fileOffset, fromFile.patches[i].fileOffset);
    EXPECT_EQ(fromModule.patches[i].value, fromFile.patches[i].value);
  }
  // Bounds of the module view.
  EXPECT_NE(ImageBytesAt(module, static_cast<uint32_t>(mapped.size()) - 4, 4), nullptr);
  // Four bytes from size - 3 would end one byte past the image.
  EXPECT_EQ(ImageBytesAt(module, static_cast<uint32_t>(mapped.size()) - 3, 4), nullptr);
  // In 32 bits 0xFFFFFFFF + 2 wraps to 1, so a bounds check that simply added offset and count
  // would accept this.
  EXPECT_EQ(ImageBytesAt(module, 0xFFFFFFFFu, 2), nullptr);
}

TEST(ImageLayout, DerivedImageIsPatchedChecksummedAndRunsAsUninstaller) {
  SyntheticPe pe = BuildSyntheticPe(DEFAULT_ITEMS);
  ImageLayout layout;
  ASSERT_TRUE(CaptureImageLayout(FileImageView(pe.file.data(), pe.file.size()), &layout));
  std::vector<uint8_t> image;
  ASSERT_TRUE(DeriveUninstallerImage(layout, pe.file.data(), static_cast<uint32_t>(pe.file.size()), &image));
  ASSERT_EQ(image.size(), 0x708u + 40);
  EXPECT_EQ(Get32(image, SYN_LFANEW + 88), WholeImageChecksum(image, SYN_LFANEW));
  // The certificate table holds a file offset, unlike the other data directories, which hold
  // addresses relative to the image base.
  EXPECT_EQ(Get32(image, SYN_LFANEW + 152), 0x708u);
  EXPECT_EQ(Get32(image, SYN_LFANEW + 156), 40u);
  // The certificate's bytes end the file unchanged.
  for (uint32_t i = 0; i < 40; ++i) EXPECT_EQ(image[0x708 + i], pe.file[0x708 + i]);

  // The derived image must be a fixed point: its last section already ends at the cut, so a second
  // capture finds nothing to patch.
  ImageLayout again;
  ASSERT_TRUE(CaptureImageLayout(FileImageView(image.data(), image.size()), &again));
  EXPECT_EQ(again.runMode, IMAGE_RUN_UNINSTALLER);
  EXPECT_EQ(again.truncatedSectionSize, again.lastVirtualSize);
  EXPECT_EQ(again.patchCount, 0u);
}

TEST(ImageLayout, CertificateOfEightBytesOrLessLeavesNoCertificateTable) {
  for (uint32_t size : {0u, 8u}) {
    SyntheticPe pe = BuildSyntheticPe({{1800, 30}, {1999, size}, {2000, 50}});
    ImageLayout layout;
    ASSERT_TRUE(CaptureImageLayout(FileImageView(pe.file.data(), pe.file.size()), &layout));
    EXPECT_EQ(layout.runMode, IMAGE_RUN_SETUP);
    // The default items give 13 rows. Rows 9 and 10 drop out with the certificate, and there is
    // one later entry instead of two.
    EXPECT_EQ(layout.patchCount, 10u) << size;  // rows 1-8, 11 and one later entry
    uint32_t dataOffset = SYN_RSRC_RAW + pe.dataStart[1];
    // Nothing is appended, so the image ends where 1999's data would start, even when that data is
    // 8 bytes long.
    EXPECT_EQ(ImageLength(layout), dataOffset);
    std::vector<uint8_t> image;
    ASSERT_TRUE(DeriveUninstallerImage(layout, pe.file.data(), static_cast<uint32_t>(pe.file.size()), &image));
    EXPECT_EQ(image.size(), dataOffset);
    EXPECT_EQ(Get32(image, SYN_LFANEW + 152), 0u);
    EXPECT_EQ(Get32(image, SYN_LFANEW + 156), 0u);
  }
}

TEST(ImageLayout, HeadersDoNotDependOnTheCertificate) {
  // The signed bytes of the image are the same whatever resource 1999 holds.
  SyntheticPe placeholder = BuildSyntheticPe({{1800, 30}, {1999, 8}, {2000, 50}, {2001, 70}});
  SyntheticPe signedSetup = BuildSyntheticPe({{1800, 30}, {1999, 6616}, {2000, 50}, {2001, 70}});
  ImageLayout a;
  ImageLayout b;
  ASSERT_TRUE(CaptureImageLayout(FileImageView(placeholder.file.data(), placeholder.file.size()), &a));
  ASSERT_TRUE(CaptureImageLayout(FileImageView(signedSetup.file.data(), signedSetup.file.size()), &b));
  std::vector<uint8_t> first;
  std::vector<uint8_t> second;
  ASSERT_TRUE(DeriveUninstallerImage(a, placeholder.file.data(), uint32_t(placeholder.file.size()), &first));
  ASSERT_TRUE(DeriveUninstallerImage(b, signedSetup.file.data(), uint32_t(signedSetup.file.size()), &second));
  // The 8-byte placeholder contributes nothing, so the sizes differ by the full 6616 bytes.
  ASSERT_EQ(second.size(), first.size() + 6616);
  for (uint32_t i = 0; i < first.size(); ++i) {
    // The CheckSum field and the 8-byte certificate table entry do vary with the certificate.
    // Authenticode leaves both out of its hash too.
    bool excluded = (i >= SYN_LFANEW + 88 && i < SYN_LFANEW + 92) || (i >= SYN_LFANEW + 152 && i < SYN_LFANEW + 160);
    if (!excluded) {
      ASSERT_EQ(first[i], second[i]) << i;
    }
  }
}

TEST(ImageLayout, ImageOfWholeChunksEndsWithAnEmptyStep) {
  // 1800's size chosen so that the image is exactly two chunks: 0x600 + D + 40 = 64512.
  uint32_t d = 2 * CHUNK_SIZE - SYN_RSRC_RAW - 40;
  // A first build with an empty 1800 shows where its data starts. Giving 1800 the remaining d -
  // firstData bytes puts 1999's data at d = 62936, a multiple of 8, so no padding shifts it.
  uint32_t firstData = BuildSyntheticPe({{1800, 0}, {1999, 40}, {2000, 50}}).dataStart[0];
  SyntheticPe pe = BuildSyntheticPe({{1800, d - firstData}, {1999, 40}, {2000, 50}});
  ImageLayout layout;
  ASSERT_TRUE(CaptureImageLayout(FileImageView(pe.file.data(), pe.file.size()), &layout));
  ASSERT_EQ(ImageLength(layout), 2 * CHUNK_SIZE);
  std::vector<uint8_t> image;
  ASSERT_TRUE(DeriveUninstallerImage(layout, pe.file.data(), static_cast<uint32_t>(pe.file.size()), &image));
  EXPECT_EQ(image.size(), 2 * CHUNK_SIZE);
  EXPECT_EQ(Get32(image, SYN_LFANEW + 88), WholeImageChecksum(image, SYN_LFANEW));
  // The same by hand: two full chunks and an empty one.
  ImageChecksumState state = {0, 0};
  AddImageChecksum(&state, image.data(), CHUNK_SIZE);
  AddImageChecksum(&state, image.data() + CHUNK_SIZE, CHUNK_SIZE);
  AddImageChecksum(&state, nullptr, 0);
  std::vector<uint8_t> zeroed = image;
  Put32(zeroed, SYN_LFANEW + 88, 0);
  ImageChecksumState fresh = {0, 0};
  AddImageChecksum(&fresh, zeroed.data(), CHUNK_SIZE);
  AddImageChecksum(&fresh, zeroed.data() + CHUNK_SIZE, CHUNK_SIZE);
  // This sum leaves out the empty step and must still equal the stored value, so an empty chunk
  // adds nothing.
  EXPECT_EQ(FinishImageChecksum(fresh, 2 * CHUNK_SIZE), Get32(image, SYN_LFANEW + 88));
}

TEST(ImageLayout, PatchesApplyOnlyInsideTheirWindowAndLaterRowsWin) {
  ImageLayout layout = {};
  layout.patchCount = 5;
  layout.patches[0] = {0, 0x11111111};
  // With chunks of 32256 bytes, rows 2 and 3 are the last field of the first chunk and the first
  // field of the second. Row 4 ends the second chunk.
  layout.patches[1] = {32252, 0x22222222};
  layout.patches[2] = {32256, 0x33333333};
  layout.patches[3] = {64508, 0x44444444};
  layout.patches[4] = {0, 0x55555555};  // same field as row 1
  std::vector<uint8_t> chunk(CHUNK_SIZE, 0xEE);
  PatchImageChunk(layout, chunk.data(), 0);
  EXPECT_EQ(Get32(chunk, 0), 0x55555555u);
  EXPECT_EQ(Get32(chunk, 32252), 0x22222222u);
  EXPECT_EQ(chunk[4], 0xEE);
  // Refilled so that values from the first window cannot pass for results of the second.
  chunk.assign(CHUNK_SIZE, 0xEE);
  PatchImageChunk(layout, chunk.data(), CHUNK_SIZE);
  EXPECT_EQ(Get32(chunk, 0), 0x33333333u);
  // Row 4 lands at 64508 - 32256 = 32252 within the chunk.
  EXPECT_EQ(Get32(chunk, 32252), 0x44444444u);
  EXPECT_EQ(chunk[4], 0xEE);
}

TEST(ImageChecksum, OddFinalByteCountsAsLowByteAndCarriesFold) {
  std::vector<uint8_t> bytes = {0xFF, 0xFF, 0xFF, 0xFF, 0x01};
  ImageChecksumState state = {0, 0};
  AddImageChecksum(&state, bytes.data(), 5);
  // 0xFFFF + 0xFFFF = 0x1FFFE -> 0xFFFF; + 0x0001 = 0x10000 -> 0x0001.
  EXPECT_EQ(FinishImageChecksum(state, 5), 1u + 5u);
}

TEST(ImageLayout, WithoutResource1999TheProgramIsTheUninstaller) {
  SyntheticPe pe = BuildSyntheticPe({{1800, 30}, {2000, 50}});
  ImageLayout layout;
  ASSERT_TRUE(CaptureImageLayout(FileImageView(pe.file.data(), pe.file.size()), &layout));
  EXPECT_EQ(layout.runMode, IMAGE_RUN_UNINSTALLER);
  EXPECT_FALSE(layout.certificateFound);
  EXPECT_EQ(layout.patchCount, 0u);
  // Starts non-empty, so the check below proves that a refused derivation clears the output.
  std::vector<uint8_t> image = {1};
  EXPECT_FALSE(DeriveUninstallerImage(layout, pe.file.data(), uint32_t(pe.file.size()), &image));
  EXPECT_TRUE(image.empty());
}

TEST(ImageLayout, TruncatedImagesFailCleanly) {
  SyntheticPe pe = BuildSyntheticPe(DEFAULT_ITEMS);
  // The last field that capture needs: the OffsetToData of 2001's data entry.
  uint32_t lastFieldEnd = SYN_RSRC_RAW + 216 + 4;
  for (uint32_t length = 0; length < pe.file.size(); ++length) {
    // An exact-size copy, so that the sanitizer sees any read past its end.
    std::vector<uint8_t> part(pe.file.begin(), pe.file.begin() + length);
    ImageLayout layout;
    bool captured = CaptureImageLayout(FileImageView(part.data(), part.size()), &layout);
    // Longer cuts have no required result; for them the test just exercises the reads. A failed
    // capture must still leave a defined run mode and an empty table.
    if (length < lastFieldEnd) {
      ASSERT_FALSE(captured) << length;
      EXPECT_EQ(layout.runMode, IMAGE_RUN_UNINSTALLER);
      EXPECT_EQ(layout.patchCount, 0u);
    }
  }
}

struct Corruption {
  const char* name;
  uint32_t offset;
  uint32_t value;
  // Selects a 2-byte write, so that a 16-bit field is changed without touching its neighbour.
  bool is16;
};

TEST(ImageLayout, MalformedFieldsFailCleanly) {
  const uint32_t nt = SYN_LFANEW;
  // Offsets in the section: the root directory takes 0 to 23, the type directory starts at 24,
  // four 24-byte language directories start at 72 and the data entries at 168. 1999 is the second
  // item, so its language directory is at 72 + 24 = 96 and its data entry at 184.
  const uint32_t rsrc = SYN_RSRC_RAW;
  const Corruption corruptions[] = {
      {"e_lfanew past the end", 60, 0xFFFFFFF0u, false},
      {"e_lfanew near the end", 60, 0x1FFA, false},
      {"signature", nt, 0x00004551, false},
      {"no sections", nt + 6, 0, true},
      {"65535 sections", nt + 6, 0xFFFF, true},
      {"optional header size", nt + 20, 240, true},
      {"PE32+ magic", nt + 24, 0x20B, true},
      {"zero section alignment", nt + 56, 0, false},
      {"resource directory elsewhere", nt + 136, 0x1000, false},
      {"root with 65535 named entries", rsrc + 12, 0xFFFF, true},
      {"type entry out of range", rsrc + 20, 0xFFFFFFF0u, false},
      {"type entry not a directory", rsrc + 20, 24, false},
      {"type directory with 65535 names", rsrc + 24 + 14, 0xFFFF, true},
      {"language entry is a directory", rsrc + 72 + 24 + 20, 0x80000000u | 72, false},
      {"language directory empty", rsrc + 72 + 24 + 14, 0, true},
      {"certificate data before the section", rsrc + 184, 0x100, false},
      {"data entry beyond the section", rsrc + 72 + 24 + 20, 0x7FFFFFF0u, false},
  };
  SyntheticPe pe = BuildSyntheticPe(DEFAULT_ITEMS);
  for (const Corruption& c : corruptions) {
    // A fresh copy for each case, so that a failure comes from one changed field alone.
    std::vector<uint8_t> file = pe.file;
    if (c.is16) {
      Put16(file, c.offset, c.value);
    } else {
      Put32(file, c.offset, c.value);
    }
    ImageLayout layout;
    EXPECT_FALSE(CaptureImageLayout(FileImageView(file.data(), file.size()), &layout)) << c.name;
    EXPECT_EQ(layout.patchCount, 0u) << c.name;
  }
}

TEST(ImageLayout, EveryByteChangedToFfCapturesWithoutReadingOutside) {
  SyntheticPe pe = BuildSyntheticPe(DEFAULT_ITEMS);
  // Covers the headers, the resource directories and the data entries, which end at 232 in the
  // section.
  for (uint32_t i = 0; i < SYN_RSRC_RAW + 240; ++i) {
    std::vector<uint8_t> file = pe.file;
    file[i] = 0xFF;
    ImageLayout layout;
    // The result is ignored because many of these changes are harmless. What counts is that reads
    // stay inside the buffer and the patch table stays within its capacity.
    CaptureImageLayout(FileImageView(file.data(), file.size()), &layout);
    ASSERT_LE(layout.patchCount, IMAGE_PATCH_CAPACITY);
    std::vector<uint8_t> mapped = MapSyntheticPe(pe);
    // Header bytes have the same offset in the file and in memory. For higher offsets the module
    // is captured unchanged.
    if (i < 0x400) mapped[i] = 0xFF;
    ImageView module = ModuleImageView(mapped.data());
    // A changed header can make the view claim more bytes than the vector holds. Such a view is
    // skipped, as its bounds would not stop reads past the buffer.
    if (module.kind == IMAGE_VIEW_MODULE && module.size <= mapped.size()) CaptureImageLayout(module, &layout);
  }
}

}  // namespace
