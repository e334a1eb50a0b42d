/*
 * Parses the resource tree in a setup's last section and accepts it only if the type-256 data come
 * last and are packed in id order. ReadPayloadLayout reads the root directory, sends the other
 * types through WalkOtherType and type 256 through ReadPayloadEntries, then compares positions.
 * The readers share one ResourceWalk, which gathers two end marks on the way, so the final
 * comparisons mean something only after the whole tree was visited. SectionOffset and
 * ReadDataEntry turn section offsets and RVAs into file offsets, and the position checks work on
 * those alone.
 */
#include "tools/packer/payload_layout.h"

#include <algorithm>

namespace {

// Deeper nesting than type / id / language is not a resource tree the engine reads.
constexpr int MAX_DIRECTORY_DEPTH = 3;

// The resource section's bytes as the walk sees them.
struct ResourceWalk {
  // Refers to the caller's bytes, as 'error' below refers to the caller's message, so a walk must
  // not outlive the call that made it.
  const Bytes& file;
  PeSection section;
  // This mark and the next are exclusive ends; they start at 0 and only grow.
  uint64_t structuresEnd;     // file offset past the last directory or entry read
  uint64_t otherDataEnd;      // file offset past the last other resource's data
  std::string& error;
};

bool Fail(std::string& error, const std::string& text) {
  error = text;
  return false;
}

// File offset of a structure at 'offset' bytes from the section start; checks that
// 'length' bytes of it lie within the section's raw data.
bool SectionOffset(ResourceWalk& walk, uint64_t offset, uint64_t length, uint64_t& fileOffset) {
  // Both values are 64-bit and built from fields of 32 bits or fewer, so the sum cannot wrap and a
  // huge offset is refused here.
  if (offset + length > walk.section.sizeOfRawData) return false;
  fileOffset = walk.section.pointerToRawData + offset;
  // Directory headers, entry arrays and data entries all pass through here, so the mark covers
  // them without any work by the callers.
  if (fileOffset + length > walk.structuresEnd) walk.structuresEnd = fileOffset + length;
  return true;
}

// Holds the fields as stored, flag bits included: callers test and mask RES_SUBDIRECTORY_FLAG
// before they use the target as an offset.
struct DirectoryEntry {
  uint32_t name;    // id, or a name offset with the high bit set
  uint32_t target;  // offset from the section start; high bit set: a subdirectory
};

bool ReadDirectory(ResourceWalk& walk, uint32_t offset, std::vector<DirectoryEntry>& entries, uint16_t& named) {
  uint64_t at = 0;
  uint16_t ids = 0;
  if (!SectionOffset(walk, offset, RES_DIRECTORY_HEADER_BYTES, at) ||
      !Read16(walk.file, at + RES_NAMED_ENTRY_COUNT, named) || !Read16(walk.file, at + RES_ID_ENTRY_COUNT, ids)) {
    return Fail(walk.error, "resource directory outside the resource section");
  }
  // Named and numeric entries share one array, the named ones first: 2 named and 3 numeric make 5
  // entries.
  uint32_t count = uint32_t{named} + ids;
  uint64_t first = 0;
  // The whole array is bounded before the loop runs, so a corrupt count cannot lead the reads past
  // the section.
  if (!SectionOffset(walk, uint64_t{offset} + RES_DIRECTORY_HEADER_BYTES, uint64_t{count} * RES_DIRECTORY_ENTRY_BYTES,
                     first)) {
    return Fail(walk.error, "resource directory entries outside the resource section");
  }
  entries.clear();
  for (uint32_t i = 0; i < count; ++i) {
    DirectoryEntry entry{};
    Read32(walk.file, first + uint64_t{i} * RES_DIRECTORY_ENTRY_BYTES, entry.name);
    Read32(walk.file, first + uint64_t{i} * RES_DIRECTORY_ENTRY_BYTES + RES_ENTRY_TARGET, entry.target);
    entries.push_back(entry);
  }
  return true;
}

// Reads a data entry at a section offset; the data must lie in the section's raw data
// and in its virtual size.
bool ReadDataEntry(ResourceWalk& walk, uint32_t offset, PayloadEntry& entry) {
  uint64_t at = 0;
  if (!SectionOffset(walk, offset, RES_DATA_ENTRY_BYTES, at)) {
    return Fail(walk.error, "resource data entry outside the resource section");
  }
  entry.entryOffset = static_cast<uint32_t>(at);
  Read32(walk.file, at, entry.offsetToData);
  Read32(walk.file, at + RES_DATA_SIZE, entry.size);
  Read32(walk.file, at + RES_DATA_CODE_PAGE, entry.codePage);
  // Widened so that the end below cannot wrap: an RVA of 0xFFFFFFF0 with size 0x20 would end at
  // 0x10 in 32 bits and pass the test.
  uint64_t start = entry.offsetToData;
  uint64_t sectionStart = walk.section.virtualAddress;
  // Bytes past the raw size are not in the file and bytes past the virtual size belong to no part
  // of the section's mapping, so the smaller one limits the data.
  uint64_t mappedEnd = sectionStart + std::min(walk.section.virtualSize, walk.section.sizeOfRawData);
  if (start < sectionStart || start + entry.size > mappedEnd) {
    return Fail(walk.error, "resource data outside the resource section's raw data");
  }
  // From RVA to file offset: with the section at RVA 0x5000 and file offset 0x3000, data at RVA
  // 0x5120 lie at 0x3120.
  entry.dataOffset = static_cast<uint32_t>(start - sectionStart + walk.section.pointerToRawData);
  return true;
}

// Walks the data entries below a directory of another type, recording how far their
// data reach.
bool WalkOtherType(ResourceWalk& walk, uint32_t offset, int depth) {
  // The root counts as depth 1 and the caller starts at 2, so a directory below the language level
  // is refused. The limit also ends the recursion when a directory points back to itself.
  if (depth > MAX_DIRECTORY_DEPTH) return Fail(walk.error, "resource directory nested too deeply");
  std::vector<DirectoryEntry> entries;
  uint16_t named = 0;
  if (!ReadDirectory(walk, offset, entries, named)) return false;
  for (const DirectoryEntry& entry : entries) {
    if (entry.target & RES_SUBDIRECTORY_FLAG) {
      if (!WalkOtherType(walk, entry.target & ~RES_SUBDIRECTORY_FLAG, depth + 1)) return false;
      continue;
    }
    PayloadEntry data{};
    if (!ReadDataEntry(walk, entry.target, data)) return false;
    uint64_t end = uint64_t{data.dataOffset} + data.size;
    if (end > walk.otherDataEnd) walk.otherDataEnd = end;
  }
  return true;
}

// Reads the type-256 directory: ascending ids, one language each, one data entry each.
bool ReadPayloadEntries(ResourceWalk& walk, uint32_t offset, std::vector<PayloadEntry>& out) {
  std::vector<DirectoryEntry> ids;
  uint16_t named = 0;
  if (!ReadDirectory(walk, offset, ids, named)) return false;
  if (named != 0) return Fail(walk.error, "type 256 has a named resource; only numeric ids are allowed");
  // ReadPayloadLayout takes the first and last entry without a test of its own and relies on this
  // refusal.
  if (ids.empty()) return Fail(walk.error, "type 256 has no resources");
  for (size_t i = 0; i < ids.size(); ++i) {
    uint32_t id = ids[i].name;
    // Each pass adds one entry, so out.back() is the previous id; a duplicate is refused as well
    // as a descending one.
    if (i > 0 && id <= out.back().id) {
      return Fail(walk.error, "type-256 ids out of order: " + std::to_string(id) + " after " +
                                  std::to_string(out.back().id));
    }
    if (!(ids[i].target & RES_SUBDIRECTORY_FLAG)) {
      return Fail(walk.error, "type-256 id " + std::to_string(id) + " has no language directory");
    }
    std::vector<DirectoryEntry> languages;
    uint16_t namedLanguages = 0;
    if (!ReadDirectory(walk, ids[i].target & ~RES_SUBDIRECTORY_FLAG, languages, namedLanguages)) return false;
    if (languages.size() != 1 || namedLanguages != 0 || languages[0].name != PAYLOAD_LANGUAGE ||
        (languages[0].target & RES_SUBDIRECTORY_FLAG)) {
      return Fail(walk.error, "type-256 id " + std::to_string(id) + " must have exactly one language, 1033");
    }
    PayloadEntry entry{};
    entry.id = id;
    if (!ReadDataEntry(walk, languages[0].target, entry)) return false;
    out.push_back(entry);
  }
  return true;
}

// Rounds up to a multiple of a nonzero alignment: 4099 to 8 gives 4106 / 8 = 513, times 8 = 4104,
// while 4104 stays as it is.
uint64_t AlignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// Compares each entry with its predecessor, in two chains: the 16-byte data entries and the data
// they describe. The first has no predecessor, so only its alignment is tested.
bool CheckPayloadOrder(const std::vector<PayloadEntry>& entries, std::string& error) {
  for (size_t i = 0; i < entries.size(); ++i) {
    const PayloadEntry& entry = entries[i];
    std::string name = "type-256 id " + std::to_string(entry.id);
    if (entry.dataOffset % PAYLOAD_DATA_ALIGNMENT != 0) {
      return Fail(error, name + ": data not aligned to 8 bytes");
    }
    if (i == 0) continue;
    const PayloadEntry& before = entries[i - 1];
    if (entry.entryOffset != before.entryOffset + RES_DATA_ENTRY_BYTES) {
      return Fail(error, name + ": data entry does not follow the entry of id " + std::to_string(before.id));
    }
    // Equality refuses gaps and overlaps alike: 13 bytes at 0x3120 end at 0x312D, so the next data
    // must start at 0x3130.
    if (entry.dataOffset != AlignUp(uint64_t{before.dataOffset} + before.size, PAYLOAD_DATA_ALIGNMENT)) {
      return Fail(error, name + ": data do not follow the data of id " + std::to_string(before.id));
    }
  }
  return true;
}

}  // namespace

// Clears the layout first; after a failure it may be partly filled and must not be used.
bool ReadPayloadLayout(const Bytes& file, PayloadLayout& layout, std::string& error) {
  layout = PayloadLayout{};
  if (!ReadPeHeaders(file, layout.headers, error)) return false;
  layout.section = layout.headers.sections.back();
  // An RVA of 0 means that the file has no resource directory.
  if (layout.headers.resourceRva == 0 || layout.headers.resourceRva != layout.section.virtualAddress) {
    return Fail(error, "the resource data directory's RVA is not the last section's VirtualAddress "
                       "(the resource section must be the last section)");
  }
  ResourceWalk walk{file, layout.section, 0, 0, error};
  std::vector<DirectoryEntry> types;
  uint16_t named = 0;
  if (!ReadDirectory(walk, 0, types, named)) return false;
  // Named types carry the high bit in their name field, so this comparison can match only the
  // numeric id.
  if (types.empty() || types.back().name != PAYLOAD_RESOURCE_TYPE ||
      !(types.back().target & RES_SUBDIRECTORY_FLAG)) {
    return Fail(error, "type 256 is not the highest resource type");
  }
  // Stops before the last type, which ReadPayloadEntries handles under stricter rules.
  for (size_t i = 0; i + 1 < types.size(); ++i) {
    if (!(types[i].target & RES_SUBDIRECTORY_FLAG)) return Fail(error, "resource type without a directory");
    if (!WalkOtherType(walk, types[i].target & ~RES_SUBDIRECTORY_FLAG, 2)) return false;
  }
  if (!ReadPayloadEntries(walk, types.back().target & ~RES_SUBDIRECTORY_FLAG, layout.entries)) return false;
  if (!CheckPayloadOrder(layout.entries, error)) return false;
  uint32_t firstData = layout.entries.front().dataOffset;
  // The mark is an exclusive end, so structures that stop exactly where the first data begin are
  // accepted.
  if (walk.structuresEnd > firstData) {
    return Fail(error, "resource directories or data entries lie after the first type-256 data");
  }
  if (walk.otherDataEnd > firstData) return Fail(error, "other resources' data lie after the type-256 data");
  const PayloadEntry& last = layout.entries.back();
  // CheckPayloadOrder has shown that the last entry's data lie furthest back; padding after them
  // is not counted.
  layout.dataEnd = last.dataOffset + last.size;
  return true;
}
