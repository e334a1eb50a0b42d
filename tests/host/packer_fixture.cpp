/*
 * Builds small PE32 images in memory, each with a code section and a resource section, and lets
 * options disturb single details of the layout. The resource bytes come first, made for a known
 * virtual address, because their size decides header fields, section headers and file offsets.
 * Both stages write little-endian fields at fixed or computed offsets into zero-filled buffers, so
 * a field that is not written reads as zero.
 */
#include "packer_fixture.h"

#include <algorithm>
#include <utility>

namespace {

constexpr uint32_t HIGH_BIT = 0x80000000u;

// Grows the buffer when the field lies past its end, so the resource tree can be written in any
// order; skipped bytes become zero.
void Put16(Bytes& b, uint32_t at, uint32_t v) {
  if (b.size() < at + 2) b.resize(at + 2, 0);
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(Bytes& b, uint32_t at, uint32_t v) {
  Put16(b, at, v & 0xFFFF);
  Put16(b, at + 2, v >> 16);
}
uint32_t Align(uint32_t v, uint32_t a) { return (v + a - 1) / a * a; }

// A directory at 'at' with id entries (id, target) in the given order.
uint32_t PutDirectory(Bytes& r, uint32_t at, const std::vector<std::pair<uint32_t, uint32_t>>& entries) {
  // Offset 14 counts the id entries; the count of named entries at offset 12 stays zero.
  Put16(r, at + 14, static_cast<uint32_t>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) {
    Put32(r, at + 16 + 8 * static_cast<uint32_t>(i), entries[i].first);
    Put32(r, at + 20 + 8 * static_cast<uint32_t>(i), entries[i].second);
  }
  return at + 16 + 8 * static_cast<uint32_t>(entries.size());
}

// The resource section's bytes for a section at virtual address 'va'; 'end' is where
// the last data end.
Bytes BuildResources(const SyntheticOptions& o, uint32_t va, uint32_t& end) {
  Bytes r;
  size_t n = o.items.size();
  // Fixed places: root 0x000, type-3 tree 0x040..0x0A0, type-256 directory 0x100,
  // language directories from 0x200, data entries from 0x800.
  const uint32_t root = 0, otherType = 0x40, otherId = 0x60, otherEntry = SYNTHETIC_OTHER_DATA_ENTRY;
  // The type-256 directory has 0x100 bytes, 16 for its header and 8 per item, so at most 30 items
  // fit before the language directories. At least one is needed, as the section's end follows from
  // the items' data.
  const uint32_t payloadDir = 0x100, languages = 0x200, entries = 0x800;
  const uint32_t highType = 0xA0;
  // The high bit marks a target as a subdirectory; the language directories omit it because they
  // point to data entries.
  std::vector<std::pair<uint32_t, uint32_t>> types = {{3, otherType | HIGH_BIT}, {256, payloadDir | HIGH_BIT}};
  if (o.typeAfterPayload) types.push_back({300, highType | HIGH_BIT});
  PutDirectory(r, root, types);
  PutDirectory(r, otherType, {{1, otherId | HIGH_BIT}});
  PutDirectory(r, otherId, {{1033, otherEntry}});
  // Type 300 shares the type-3 language directory, so it needs no data of its own.
  if (o.typeAfterPayload) PutDirectory(r, highType, {{1, otherId | HIGH_BIT}});
  std::vector<std::pair<uint32_t, uint32_t>> ids;
  uint32_t entryAt = entries;
  std::vector<uint32_t> entryOffsets;
  for (size_t i = 0; i < n; ++i) {
    // Later entries move too: a gap before item 1 puts the entries at 0x800, 0x820, 0x830.
    if (static_cast<int>(i) == o.entryGapBefore) entryAt += 16;
    entryOffsets.push_back(entryAt);
    entryAt += 16;
    uint32_t lang = languages + 0x20 * static_cast<uint32_t>(i);
    ids.push_back({o.items[i].id, lang | HIGH_BIT});
    PutDirectory(r, lang, {{static_cast<int>(i) == o.germanItem ? 1031u : 1033u, entryOffsets[i]}});
  }
  PutDirectory(r, payloadDir, ids);
  uint32_t data = Align(entryAt, 8);
  uint32_t otherData = data;
  const uint32_t otherSize = 20;
  // With three items and no gap, the entries end at 0x830, the type-3 data at 0x844, and the first
  // item starts at 0x848.
  if (!o.otherDataLast) data = Align(data + otherSize, 8);
  for (size_t i = 0; i < n; ++i) {
    // The shift carries over to the items that follow.
    if (static_cast<int>(i) == o.shiftDataOf) data += o.shiftBytes;
    // Data entries hold image-relative addresses, unlike the section-relative offsets in
    // directories.
    Put32(r, entryOffsets[i], va + data);
    Put32(r, entryOffsets[i] + 4, o.items[i].size);
    r.resize(data + o.items[i].size, 0);
    for (uint32_t k = 0; k < o.items[i].size; ++k) r[data + k] = static_cast<uint8_t>(o.items[i].id + k);
    end = data + o.items[i].size;
    data = Align(end, 8);
  }
  if (o.otherDataLast) otherData = Align(end, 8);
  Put32(r, otherEntry, va + otherData);
  Put32(r, otherEntry + 4, otherSize);
  if (r.size() < otherData + otherSize) r.resize(otherData + otherSize, 0);
  if (o.otherDataLast) end = otherData + otherSize;
  // The tail counts towards the virtual size, which the caller takes from the vector's length.
  r.resize(end + o.tailBytes, 0);
  return r;
}

}  // namespace

// Payload i has index i + 2, the index that options such as shiftDataOf expect.
std::vector<SyntheticItem> SetupItems(const std::vector<uint32_t>& payloadSizes) {
  std::vector<SyntheticItem> items = {{1800, 100}, {1999, 8}};
  for (size_t i = 0; i < payloadSizes.size(); ++i) items.push_back({2000 + static_cast<uint32_t>(i), payloadSizes[i]});
  return items;
}

Bytes BuildSyntheticPe(const SyntheticOptions& o) {
  const uint32_t textVa = o.resourceSectionFirst ? 0x2000 : 0x1000;
  // When .rsrc comes first it must fit in 0x1000 bytes, or it would run into .text at 0x2000.
  const uint32_t rsrcVa = o.resourceSectionFirst ? 0x1000 : 0x2000;
  uint32_t end = 0;
  Bytes resources = BuildResources(o, rsrcVa, end);
  uint32_t rsrcRaw = Align(static_cast<uint32_t>(resources.size()), SYNTHETIC_FILE_ALIGNMENT);
  uint32_t rsrcVirtual = static_cast<uint32_t>(resources.size());
  const uint32_t textRaw = 0x200;
  // .rsrc is laid out at 0x400 in the file when it is last, at 0x200 when first.
  uint32_t rsrcPointer = o.resourceSectionFirst ? 0x200 : SYNTHETIC_RESOURCE_POINTER;
  uint32_t textPointer = o.resourceSectionFirst ? 0x200 + rsrcRaw : 0x200;
  Bytes file(0x200, 0);
  Put16(file, 0, 0x5A4D);
  Put32(file, 60, SYNTHETIC_NT_OFFSET);
  const uint32_t nt = SYNTHETIC_NT_OFFSET;
  Put32(file, nt, 0x00004550);
  Put16(file, nt + 4, 0x14C);
  Put16(file, nt + 6, 2);
  Put16(file, nt + 20, 224);
  Put16(file, nt + 22, 0x0102);
  Put16(file, nt + 24, 0x10B);
  Put32(file, nt + 32, rsrcRaw);
  Put32(file, nt + 52, 0x400000);
  Put32(file, nt + 56, SYNTHETIC_SECTION_ALIGNMENT);
  Put32(file, nt + 60, SYNTHETIC_FILE_ALIGNMENT);
  uint32_t lastVa = std::max(textVa, rsrcVa);
  uint32_t lastVirtual = o.resourceSectionFirst ? textRaw : rsrcVirtual;
  // SizeOfImage: 0x8D8 resource bytes at 0x2000 give 0x3000.
  Put32(file, nt + 80, Align(lastVa + lastVirtual, SYNTHETIC_SECTION_ALIGNMENT));
  Put32(file, nt + 84, 0x200);
  Put16(file, nt + 92, 2);
  Put32(file, nt + 116, 16);
  Put32(file, nt + 136, rsrcVa);
  Put32(file, nt + 140, rsrcVirtual);
  struct Section {
    const char* name;
    uint32_t virtualSize, va, raw, pointer, characteristics;
  } text{".text", textRaw, textVa, textRaw, textPointer, 0x60000020},
      rsrc{".rsrc", rsrcVirtual, rsrcVa, rsrcRaw, rsrcPointer, 0x40000040};
  Section order[2] = {text, rsrc};
  // Keeps the section table in ascending address and file order.
  if (o.resourceSectionFirst) std::swap(order[0], order[1]);
  for (int i = 0; i < 2; ++i) {
    // The table follows the 4-byte signature, the 20-byte file header and the 224-byte optional
    // header.
    uint32_t at = nt + 248 + 40 * i;
    for (int k = 0; order[i].name[k]; ++k) file[at + k] = static_cast<uint8_t>(order[i].name[k]);
    Put32(file, at + 8, order[i].virtualSize);
    Put32(file, at + 12, order[i].va);
    Put32(file, at + 16, order[i].raw);
    Put32(file, at + 20, order[i].pointer);
    Put32(file, at + 36, order[i].characteristics);
  }
  file.resize(0x200 + textRaw + rsrcRaw, 0);
  for (uint32_t k = 0; k < textRaw; ++k) file[textPointer + k] = 0xC3;
  std::copy(resources.begin(), resources.end(), file.begin() + rsrcPointer);
  return file;
}
