// The packer's layout rules, fix and certificate extraction on small synthetic images.
#include <gtest/gtest.h>

#include <string>

#include "install/image_layout.h"
#include "packer_fixture.h"
#include "tools/packer/certificate.h"
#include "tools/packer/payload_layout.h"
#include "tools/packer/setup_fix.h"

namespace {

// Takes a setup image through layout reading, fixing, checking and certificate extraction.
// GoodSetup describes an image with three items, BuildSyntheticPe turns a description into bytes,
// and TableFor makes the item table that has to match them. FixSetup turns image and table into a
// fixed setup, ReadPayloadLayout supplies the offsets and header values the tests use, and
// CheckFixedSetup judges the result. The refusal tests damage a good image or its description and,
// where a particular rule matters, look for a piece of the error text. An edit to a fixed setup
// needs a new checksum before another rule can be tested alone.
SyntheticOptions GoodSetup() {
  SyntheticOptions options;
  options.items = SetupItems({13, 1001, 5});
  return options;
}

// Row i gets id 2000 + i, so sizes {13, 1001, 5} give 2000, 2001 and 2002, the ids of the
// synthetic items. methods must be at least as long as sizes, since it is indexed without a check.
// The output size and CRC stay 0.
std::vector<PayloadItem> TableFor(const std::vector<uint32_t>& sizes, const std::vector<uint32_t>& methods) {
  std::vector<PayloadItem> items;
  for (size_t i = 0; i < sizes.size(); ++i) {
    PayloadItem item{};
    item.id = 2000 + static_cast<uint32_t>(i);
    item.method = methods[i];
    item.storedSize = sizes[i];
    item.crcMacro = "PAYLOAD_CRC_" + std::to_string(i);
    item.file = "item.bin";
    items.push_back(item);
  }
  return items;
}

// A failed read is recorded with EXPECT because the ASSERT macros cannot be used in a function
// that returns a value; the caller carries on with whatever value holds.
uint32_t Field(const Bytes& file, uint64_t offset) {
  uint32_t value = 0;
  EXPECT_TRUE(Read32(file, offset, value));
  return value;
}

TEST(PackerLayout, ReadsTheTypeTwoFiftySixEntriesOfAGoodImage) {
  Bytes file = BuildSyntheticPe(GoodSetup());
  PayloadLayout layout;
  std::string error;
  ASSERT_TRUE(ReadPayloadLayout(file, layout, error)) << error;
  ASSERT_EQ(layout.entries.size(), 5u);
  const uint32_t ids[] = {1800, 1999, 2000, 2001, 2002};
  const uint32_t sizes[] = {100, 8, 13, 1001, 5};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(layout.entries[i].id, ids[i]);
    EXPECT_EQ(layout.entries[i].size, sizes[i]);
    EXPECT_EQ(layout.entries[i].dataOffset % 8, 0u);
    // The data really are where the entry says: the fixture fills them with id + k.
    EXPECT_EQ(file[layout.entries[i].dataOffset + 1], static_cast<uint8_t>(ids[i] + 1));
  }
  // 1800 (100 bytes) ends at +100; 1999 starts at the next multiple of 8, +104.
  EXPECT_EQ(layout.entries[1].dataOffset, layout.entries[0].dataOffset + 104);
  // 2000 is 13 bytes: 2001 starts 16 bytes later; 2001 ends unaligned, 2002 follows at 8.
  EXPECT_EQ(layout.entries[3].dataOffset, layout.entries[2].dataOffset + 16);
  // 1001 rounds up to 1008 = 126 * 8.
  EXPECT_EQ(layout.entries[4].dataOffset, layout.entries[3].dataOffset + 1008);
  // The end is not rounded: the last item counts with its 5 bytes, without padding. The slack test
  // below measures the free room from this point.
  EXPECT_EQ(layout.dataEnd, layout.entries[4].dataOffset + 5);
}

// Each rule with the image that just keeps it and the one that just breaks it.
TEST(PackerLayout, RefusesEachBrokenRule) {
  // The lambdas capture nothing, which is what lets them convert to plain function pointers.
  // message is searched for as a substring, so rewording an error in the layout reader means
  // changing it here too.
  struct Case {
    const char* what;
    void (*change)(SyntheticOptions&);
    const char* message;  // empty: the layout is good
  } cases[] = {
      {"next data on the next multiple of 8", [](SyntheticOptions&) {}, ""},
      {"data start 4 bytes late (misaligned)", [](SyntheticOptions& o) { o.shiftDataOf = 3, o.shiftBytes = 4; },
       "not aligned to 8"},
      {"data start 8 bytes late (a gap)", [](SyntheticOptions& o) { o.shiftDataOf = 3, o.shiftBytes = 8; },
       "do not follow the data of id 2000"},
      {"ids out of order", [](SyntheticOptions& o) { std::swap(o.items[2], o.items[3]); }, "ids out of order"},
      {"equal ids", [](SyntheticOptions& o) { o.items[3].id = 2000; }, "ids out of order"},
      {"a gap between data entries", [](SyntheticOptions& o) { o.entryGapBefore = 2; },
       "data entry does not follow"},
      {"an item in another language", [](SyntheticOptions& o) { o.germanItem = 4; }, "one language, 1033"},
      {"resource section not last", [](SyntheticOptions& o) { o.resourceSectionFirst = true; },
       "not the last section"},
      {"a type above 256", [](SyntheticOptions& o) { o.typeAfterPayload = true; }, "not the highest resource type"},
      {"another resource's data after the payload", [](SyntheticOptions& o) { o.otherDataLast = true; },
       "other resources' data"},
  };
  for (const Case& c : cases) {
    // Built anew for each case, so changes do not add up. The two shifted cases differ on purpose:
    // 4 bytes break the alignment, while 8 bytes keep it and leave only the gap before id 2001,
    // index 3, to be refused.
    SyntheticOptions options = GoodSetup();
    c.change(options);
    Bytes file = BuildSyntheticPe(options);
    PayloadLayout layout;
    std::string error;
    bool ok = ReadPayloadLayout(file, layout, error);
    if (std::string(c.message).empty()) {
      EXPECT_TRUE(ok) << c.what << ": " << error;
    } else {
      EXPECT_FALSE(ok) << c.what;
      EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    }
  }
}

TEST(PackerLayout, RefusesMalformedFiles) {
  // Has to exist before the table, whose last two rows copy its first 0x150 and 0x500 bytes.
  Bytes good = BuildSyntheticPe(GoodSetup());
  struct Case {
    const char* what;
    Bytes file;
  } cases[] = {
      {"empty", {}},
      {"text", Bytes{'h', 'e', 'l', 'l', 'o'}},
      {"cut inside the section table", Bytes(good.begin(), good.begin() + 0x150)},
      {"cut inside the resource section", Bytes(good.begin(), good.begin() + 0x500)},
  };
  for (const Case& c : cases) {
    PayloadLayout layout;
    std::string error;
    EXPECT_FALSE(ReadPayloadLayout(c.file, layout, error)) << c.what;
    // No wording is fixed for these files, only that a refusal comes with a reason.
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

TEST(PackerFix, SetsMethodCodesAndChecksumAndPassesItsOwnCheck) {
  Bytes linked = BuildSyntheticPe(GoodSetup());
  std::vector<PayloadItem> table = TableFor({13, 1001, 5}, {0, 3, 0});
  Bytes setup;
  std::string error;
  ASSERT_TRUE(FixSetup(linked, table, setup, error)) << error;
  PayloadLayout layout;
  ASSERT_TRUE(ReadPayloadLayout(setup, layout, error)) << error;
  // One code per entry in id order. The first two belong to 1800 and 1999, which have no table row
  // and stay 0, so the table's {0, 3, 0} starts at index 2.
  const uint32_t methods[] = {0, 0, 0, 3, 0};
  for (size_t i = 0; i < 5; ++i) EXPECT_EQ(layout.entries[i].codePage, methods[i]) << layout.entries[i].id;
  EXPECT_EQ(layout.headers.checkSum, ComputePeChecksum(setup, SYNTHETIC_NT_OFFSET + PE_CHECKSUM));
  EXPECT_NE(layout.headers.checkSum, 0u);
  EXPECT_TRUE(CheckFixedSetup(setup, table, error)) << error;
  // The check sees a changed byte anywhere, through the checksum.
  setup[0x210] ^= 1;
  EXPECT_FALSE(CheckFixedSetup(setup, table, error));
  EXPECT_NE(error.find("checksum"), std::string::npos) << error;
  // The second XOR with the same bit restores the byte, so the next check meets one fault only.
  setup[0x210] ^= 1;
  // A method code that differs from the table, with a checksum that fits it.
  Write32(setup, layout.entries[3].entryOffset + RES_DATA_CODE_PAGE, 0);
  // Without a fitting checksum the refusal could come from the checksum rule, and the method code
  // comparison would go untested.
  Write32(setup, SYNTHETIC_NT_OFFSET + PE_CHECKSUM, ComputePeChecksum(setup, SYNTHETIC_NT_OFFSET + PE_CHECKSUM));
  EXPECT_FALSE(CheckFixedSetup(setup, table, error));
  EXPECT_NE(error.find("method code 0; expected 3"), std::string::npos) << error;
  // The linked image itself is not a fixed setup.
  EXPECT_FALSE(CheckFixedSetup(linked, table, error));
}

// One field of a good fixed setup changed at a time, the checksum made to fit again:
// the check names the rule that the field breaks.
TEST(PackerFix, CheckRefusesEachBrokenHeaderRule) {
  // corrupt edits a copy, while fixed describes the setup before the edit. Offsets and old values
  // can therefore be taken from fixed even when the edit touches the field they were read from.
  struct Case {
    const char* what;
    void (*corrupt)(Bytes& setup, const PayloadLayout& fixed);
    const char* message;  // empty: the setup is good
  } cases[] = {
      {"unchanged", [](Bytes&, const PayloadLayout&) {}, ""},
      {"SizeOfImage one section alignment too large",
       [](Bytes& f, const PayloadLayout& l) {
         Write32(f, SYNTHETIC_NT_OFFSET + PE_SIZE_OF_IMAGE, l.headers.sizeOfImage + SYNTHETIC_SECTION_ALIGNMENT);
       },
       "SizeOfImage is"},
      {"SizeOfImage one section alignment too small",
       [](Bytes& f, const PayloadLayout& l) {
         Write32(f, SYNTHETIC_NT_OFFSET + PE_SIZE_OF_IMAGE, l.headers.sizeOfImage - SYNTHETIC_SECTION_ALIGNMENT);
       },
       "SizeOfImage is"},
      {"last section's VirtualSize past SizeOfImage",
       [](Bytes& f, const PayloadLayout& l) {
         // Puts the section's end one byte past the image: with a VirtualAddress of 0x3000 and a
         // SizeOfImage of 0x5000 the VirtualSize becomes 0x2001 and the end 0x5001.
         Write32(f, l.section.headerOffset + PE_SECTION_VIRTUAL_SIZE,
                 l.headers.sizeOfImage - l.section.virtualAddress + 1);
       },
       "SizeOfImage is"},
      {"SizeOfInitializedData one file alignment too large",
       [](Bytes& f, const PayloadLayout& l) {
         Write32(f, SYNTHETIC_NT_OFFSET + PE_SIZE_OF_INITIALIZED_DATA,
                 l.headers.sizeOfInitializedData + SYNTHETIC_FILE_ALIGNMENT);
       },
       "SizeOfInitializedData is"},
      {".text marked as initialized data",
       [](Bytes& f, const PayloadLayout& l) {
         // Here the header total stays and the flag changes. The total is still what gets refused,
         // so the expected value has to follow the sections' flags; the .rsrc case below tests the
         // same in the other direction.
         Write32(f, l.headers.sections[0].headerOffset + PE_SECTION_CHARACTERISTICS,
                 l.headers.sections[0].characteristics | PE_SECTION_FLAG_INITIALIZED_DATA);
       },
       "SizeOfInitializedData is"},
      {".rsrc not marked as initialized data",
       [](Bytes& f, const PayloadLayout& l) {
         Write32(f, l.section.headerOffset + PE_SECTION_CHARACTERISTICS,
                 l.section.characteristics & ~PE_SECTION_FLAG_INITIALIZED_DATA);
       },
       "SizeOfInitializedData is"},
      {"resource directory RVA 8 bytes into the section",
       [](Bytes& f, const PayloadLayout& l) {
         Write32(f, SYNTHETIC_NT_OFFSET + PE_RESOURCE_DIRECTORY_RVA, l.section.virtualAddress + 8);
       },
       "RVA is not the last section's VirtualAddress"},
      {"resource directory Size equal to the VirtualSize",
       [](Bytes& f, const PayloadLayout& l) {
         // The limit itself is allowed; the next case goes one byte over it.
         Write32(f, SYNTHETIC_NT_OFFSET + PE_RESOURCE_DIRECTORY_SIZE, l.section.virtualSize);
       },
       ""},
      {"resource directory Size one byte past the VirtualSize",
       [](Bytes& f, const PayloadLayout& l) {
         Write32(f, SYNTHETIC_NT_OFFSET + PE_RESOURCE_DIRECTORY_SIZE, l.section.virtualSize + 1);
       },
       "resource data directory's Size"},
      {"type-3 data running past the raw data",
       [](Bytes& f, const PayloadLayout& l) {
         // In a resource data entry the Size field follows the 4-byte data RVA, hence + 4. A size
         // equal to the whole raw section must overrun it, because the data start after the
         // directories.
         Write32(f, SYNTHETIC_RESOURCE_POINTER + SYNTHETIC_OTHER_DATA_ENTRY + 4, l.section.sizeOfRawData);
       },
       "resource data outside the resource section's raw data"},
      {"last item's data starting past the raw data",
       [](Bytes& f, const PayloadLayout& l) {
         // The first field of a data entry is an RVA, not a file offset, so the raw end is
         // expressed from the section's VirtualAddress.
         Write32(f, l.entries.back().entryOffset, l.section.virtualAddress + l.section.sizeOfRawData);
       },
       "resource data outside the resource section's raw data"},
  };
  std::vector<PayloadItem> table = TableFor({13, 1001, 5}, {0, 3, 0});
  Bytes good;
  std::string error;
  ASSERT_TRUE(FixSetup(BuildSyntheticPe(GoodSetup()), table, good, error)) << error;
  PayloadLayout fixed;
  ASSERT_TRUE(ReadPayloadLayout(good, fixed, error)) << error;
  for (const Case& c : cases) {
    Bytes setup = good;
    c.corrupt(setup, fixed);
    // Needed by the rows that expect success as well: a Size equal to the VirtualSize would
    // otherwise be refused for its stale checksum.
    Write32(setup, SYNTHETIC_NT_OFFSET + PE_CHECKSUM, ComputePeChecksum(setup, SYNTHETIC_NT_OFFSET + PE_CHECKSUM));
    // error is shared by all cases; text left from an earlier one could satisfy the search below.
    error.clear();
    bool ok = CheckFixedSetup(setup, table, error);
    if (std::string(c.message).empty()) {
      EXPECT_TRUE(ok) << c.what << ": " << error;
    } else {
      EXPECT_FALSE(ok) << c.what;
      EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
    }
  }
}

// Slack: when the raw padding after the last item already holds it, nothing grows;
// when the last item ends at the raw end, the section grows by one file alignment.
TEST(PackerFix, AppendsSlackOnlyWhereThePaddingLacksIt) {
  SyntheticOptions options = GoodSetup();
  PayloadLayout layout;
  std::string error;
  ASSERT_TRUE(ReadPayloadLayout(BuildSyntheticPe(options), layout, error)) << error;
  uint32_t sectionEnd = layout.section.pointerToRawData + layout.section.sizeOfRawData;
  // Free bytes after the last item while it is 5 bytes long. Growing that item to 5 + room fills
  // the section to its raw end without moving that end. With a room of 300 and a slack of 64, for
  // example, the three sizes are 241, 242 and 305. The subtraction is unsigned, so room must not
  // be much smaller than the slack.
  uint32_t room = sectionEnd - layout.dataEnd;
  struct Case {
    uint32_t lastSize;
    bool grows;
  } cases[] = {
      {5 + room - PAYLOAD_TAIL_SLACK, false},     // exactly the slack left
      {5 + room - PAYLOAD_TAIL_SLACK + 1, true},  // one byte short
      {5 + room, true},                           // data end at the raw end
  };
  for (const Case& c : cases) {
    options.items.back().size = c.lastSize;
    Bytes linked = BuildSyntheticPe(options);
    Bytes setup;
    // The table repeats the new last size, since FixSetup refuses an item whose size differs from
    // its row.
    ASSERT_TRUE(FixSetup(linked, TableFor({13, 1001, c.lastSize}, {0, 0, 0}), setup, error)) << error;
    PayloadLayout before, after;
    ASSERT_TRUE(ReadPayloadLayout(linked, before, error) && ReadPayloadLayout(setup, after, error)) << error;
    uint32_t growth = c.grows ? SYNTHETIC_FILE_ALIGNMENT : 0;
    EXPECT_EQ(setup.size(), linked.size() + growth) << c.lastSize;
    EXPECT_EQ(after.section.sizeOfRawData, before.section.sizeOfRawData + growth);
    EXPECT_EQ(after.headers.sizeOfInitializedData, before.headers.sizeOfInitializedData + growth);
    // VirtualSize added to the raw pointer gives the section's mapped end as a file offset,
    // comparable with dataEnd. The sums are made in 64 bits so that they cannot wrap.
    EXPECT_GE(uint64_t{after.section.virtualSize} + after.section.pointerToRawData, uint64_t{after.dataEnd} + PAYLOAD_TAIL_SLACK);
    EXPECT_GE(after.headers.sizeOfImage, after.section.virtualAddress + after.section.virtualSize);
    // Covers old padding and added bytes alike. ASSERT stops at the first byte that is not 0
    // instead of reporting thousands.
    for (uint64_t k = after.dataEnd; k < setup.size(); ++k) ASSERT_EQ(setup[k], 0) << k;
  }
}

TEST(PackerFix, RefusesASetupThatDoesNotMatchItsTable) {
  struct Case {
    const char* what;
    std::vector<uint32_t> sizes;
    const char* message;
  } cases[] = {
      {"one item too many in the table", {13, 1001, 5, 7}, "type-256 resources"},
      {"one item too few in the table", {13, 1001}, "type-256 resources"},
      {"a size that differs", {13, 1000, 5}, "holds 1001 bytes"},
  };
  Bytes linked = BuildSyntheticPe(GoodSetup());
  for (const Case& c : cases) {
    Bytes setup;
    std::string error;
    EXPECT_FALSE(FixSetup(linked, TableFor(c.sizes, std::vector<uint32_t>(c.sizes.size(), 0)), setup, error)) << c.what;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.what << ": " << error;
  }
  std::string error;
  Bytes setup;
  std::vector<PayloadItem> table = TableFor({13, 1001, 5}, {0, 0, 0});
  Bytes overlay = linked;
  overlay.push_back(0);
  EXPECT_FALSE(FixSetup(overlay, table, setup, error));
  EXPECT_NE(error.find("after its last section"), std::string::npos) << error;
  SyntheticOptions noAgreement = GoodSetup();
  // Removing 1800 and adding 2003 keeps five type-256 entries, the three rows plus two, in
  // ascending order. The count rule is thus satisfied and the refusal has to come from the rule
  // about the two leading ids.
  noAgreement.items.erase(noAgreement.items.begin());
  noAgreement.items.push_back({2003, 4});
  EXPECT_FALSE(FixSetup(BuildSyntheticPe(noAgreement), table, setup, error));
  EXPECT_NE(error.find("1800 and 1999"), std::string::npos) << error;
}

// The second argument is the offset of the CheckSum field. An offset of 100 lies beyond the short
// buffers, so there no byte is left out of the sum.
TEST(PackerChecksum, AddsWordsWithEndAroundCarryAndTheLength) {
  // 0x0201 + 0x0003 (odd final byte) + length 3.
  EXPECT_EQ(ComputePeChecksum(Bytes{0x01, 0x02, 0x03}, 100), 0x0204u + 3);
  // 0xFFFF + 0x0002 = 0x10001, folded to 0x0002; plus length 4.
  EXPECT_EQ(ComputePeChecksum(Bytes{0xFF, 0xFF, 0x02, 0x00}, 100), 0x0002u + 4);
  // The CheckSum field itself counts as 0.
  EXPECT_EQ(ComputePeChecksum(Bytes{0x01, 0x00, 0xAA, 0xBB, 0xCC, 0xDD, 0x02, 0x00}, 2), 0x0003u + 8);
  // ... also when the file ends inside it.
  EXPECT_EQ(ComputePeChecksum(Bytes{0x01, 0x00, 0xAA, 0xBB, 0xCC}, 2), 0x0001u + 5);
  // The same value as the engine's chunked image checksum over a real-sized image.
  Bytes linked = BuildSyntheticPe(GoodSetup());
  Bytes setup;
  std::string error;
  ASSERT_TRUE(FixSetup(linked, TableFor({13, 1001, 5}, {0, 0, 0}), setup, error)) << error;
  Bytes zeroed = setup;
  // AddImageChecksum is given no field offset and would add the stored checksum like any other
  // word, so the copy holds 0 there.
  Write32(zeroed, SYNTHETIC_NT_OFFSET + PE_CHECKSUM, 0);
  ImageChecksumState state{0, 0};
  AddImageChecksum(&state, zeroed.data(), static_cast<uint32_t>(zeroed.size()));
  EXPECT_EQ(Field(setup, SYNTHETIC_NT_OFFSET + PE_CHECKSUM),
            FinishImageChecksum(state, static_cast<uint32_t>(zeroed.size())));
}

// A signed image: the synthetic image with a certificate table of one record at its end.
Bytes SignedImage(uint32_t recordLength, uint16_t revision, uint16_t type, uint32_t padding) {
  Bytes image = BuildSyntheticPe(GoodSetup());
  uint32_t offset = static_cast<uint32_t>(image.size());
  // The padding carries the same filler as the record body. The record's own length leaves the
  // padding out while the table size includes it: 1501 + 3 makes a table of 1504 bytes. The total
  // must be at least 8 for the header fields written below.
  Bytes record(recordLength + padding, 0x5A);
  Write32(record, 0, recordLength);
  record[4] = static_cast<uint8_t>(revision);
  record[5] = static_cast<uint8_t>(revision >> 8);
  record[6] = static_cast<uint8_t>(type);
  record[7] = static_cast<uint8_t>(type >> 8);
  image.insert(image.end(), record.begin(), record.end());
  // Unlike the other data directories, the certificate table's address is a file offset and not an
  // RVA, so the old image size can be stored as it is.
  Write32(image, SYNTHETIC_NT_OFFSET + PE_CERTIFICATE_TABLE_OFFSET, offset);
  Write32(image, SYNTHETIC_NT_OFFSET + PE_CERTIFICATE_TABLE_SIZE, static_cast<uint32_t>(record.size()));
  return image;
}

TEST(PackerCertificate, ExtractsExactlyTheRecordTheTableEntryPointsAt) {
  Bytes image = SignedImage(1501, 0x0200, 0x0002, 3);
  Bytes record;
  std::string error;
  ASSERT_TRUE(ExtractCertificate(image, record, error)) << error;
  // The extracted bytes include the padding: 1501 rounded up to a multiple of 8 is 1504.
  ASSERT_EQ(record.size(), 1504u);
  EXPECT_TRUE(std::equal(record.begin(), record.end(), image.end() - 1504));
  // In the padding case 1496 is already 187 * 8, so 8 more bytes are not needed for alignment,
  // although the table again has 1504 bytes.
  struct Case {
    const char* what;
    Bytes image;
  } bad[] = {
      {"no certificate table", BuildSyntheticPe(GoodSetup())},
      {"revision 1.0", SignedImage(1501, 0x0100, 0x0002, 3)},
      {"an X.509 record", SignedImage(1501, 0x0200, 0x0001, 3)},
      {"a record longer than the table", SignedImage(1501, 0x0200, 0x0002, 3)},
      {"padding beyond the next multiple of 8", SignedImage(1496, 0x0200, 0x0002, 8)},
      {"bytes after the table", SignedImage(1501, 0x0200, 0x0002, 3)},
  };
  // Rows 3 and 5 start as good images and are damaged here by index, so the order of the table
  // matters. Row 3's record claims 1505 bytes in a table of 1504; row 5 gets one byte behind its
  // table.
  Write32(bad[3].image, bad[3].image.size() - 1504, 1505);
  bad[5].image.push_back(0);
  for (Case& c : bad) {
    EXPECT_FALSE(ExtractCertificate(c.image, record, error)) << c.what;
  }
}

}  // namespace
