// Small synthetic PE32 images for the packer's tests.
//
//   0x000  DOS header (e_lfanew = 0x40)      0x040  NT headers, section table
//   0x200  section ".text" (0x200 bytes)     0x400  section ".rsrc" (the resource tree)
//
// ".text" is marked as code, ".rsrc" as initialized data, and SizeOfInitializedData is
// the raw size of ".rsrc", as the linker writes them.
//
// The resource tree: root (type 3 with one resource, then type 256, then optionally a
// higher type), the type-256 directory with one language per id, the type-256 data
// entries, the other type's data, then the type-256 data. Options break one rule each.
#pragma once
#include <cstdint>
#include <vector>

#include "tools/packer/pe_file.h"

struct SyntheticItem {
  uint32_t id;
  uint32_t size;
};

struct SyntheticOptions {
  std::vector<SyntheticItem> items;     // type-256 resources in directory order
  int shiftDataOf = -1;                 // this item's data start moves by shiftBytes
  uint32_t shiftBytes = 0;
  int entryGapBefore = -1;              // 16 spare bytes before this item's data entry
  int germanItem = -1;                  // this item in language 1031 instead of 1033
  bool resourceSectionFirst = false;    // .rsrc is the first section, .text the last
  bool typeAfterPayload = false;        // a type 300 after type 256 in the root
  bool otherDataLast = false;           // the type-3 resource's data after the payload
  uint32_t tailBytes = 0;               // raw bytes after the last item's data (before alignment)
};

constexpr uint32_t SYNTHETIC_NT_OFFSET = 0x40;
constexpr uint32_t SYNTHETIC_FILE_ALIGNMENT = 0x200;
constexpr uint32_t SYNTHETIC_SECTION_ALIGNMENT = 0x1000;
constexpr uint32_t SYNTHETIC_RESOURCE_POINTER = 0x400;     // file offset of ".rsrc" when it is last
constexpr uint32_t SYNTHETIC_OTHER_DATA_ENTRY = 0x90;      // section offset of the type-3 data entry

// The image; its PE checksum field is 0.
Bytes BuildSyntheticPe(const SyntheticOptions& options);
// Items 1800, 1999 (8 bytes), then 2000, 2001, ... of the given sizes.
std::vector<SyntheticItem> SetupItems(const std::vector<uint32_t>& payloadSizes);
