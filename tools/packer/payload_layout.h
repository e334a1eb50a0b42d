// The layout of the setup's type-256 resources, as the engine and the uninstaller image
// rely on it, read from a linked setup file.
//
// Resource section (the last section; the resource data directory points at its start):
//
//   root directory ... last entry: type 256 (the highest type id)
//     type-256 directory: id entries only, ascending (1800, 1999, 2000, ...)
//       each id: a language directory with one entry (1033), leading to a data entry
//   data entries of type 256: one after another, 16 bytes each, in id order
//     +0 OffsetToData (RVA)  +4 Size  +8 CodePage (the item's method code)  +12 Reserved
//   other resources' data, then the data of type 256, in id order, each start on a
//   multiple of 8 and each following the one before it with only the padding to 8
//   between them: resource 1999's data start is where the uninstaller image ends, and
//   nothing the uninstaller needs (directories, entries, other data) may come after it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "install/payload.h"
#include "tools/packer/pe_file.h"

constexpr uint32_t PAYLOAD_DATA_ALIGNMENT = 8;
constexpr uint32_t PAYLOAD_LANGUAGE = 1033;  // US English: LANGUAGE 9, 1

struct PayloadEntry {
  uint32_t id;
  uint32_t entryOffset;  // file offset of the resource data entry
  uint32_t offsetToData; // RVA of the data
  uint32_t size;
  uint32_t codePage;
  uint32_t dataOffset;   // file offset of the data
};

struct PayloadLayout {
  PeHeaders headers;
  PeSection section;                  // the last section, which holds the resources
  std::vector<PayloadEntry> entries;  // type 256, in directory (ascending id) order
  uint32_t dataEnd;                   // file offset just past the last entry's data
};

// Reads the type-256 layout and checks every rule above. Returns false with a message
// naming the first rule broken.
bool ReadPayloadLayout(const Bytes& file, PayloadLayout& layout, std::string& error);
