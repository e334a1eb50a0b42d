/*
 * Turns a linked setup image into its finished form in memory and verifies such an image. Both
 * entry points first read a PayloadLayout and match its entries against the payload table, which
 * yields one method code per entry. FixSetup then edits a copy: method codes, growth of the last
 * section, and the checksum last, because it covers all the other bytes. It ends by running
 * CheckFixedSetup, which reads the layout afresh from the edited bytes instead of relying on the
 * values used for the edit.
 */
#include "tools/packer/setup_fix.h"

#include <algorithm>

namespace {

// Returning false lets a caller set the message and leave in a single return statement.
bool Fail(std::string& error, const std::string& text) {
  error = text;
  return false;
}

// Rounds up to a multiple: with alignment 0x200, 0x1201 becomes 0x1400 and 0x1200 stays. The
// alignment must not be 0; ReadPeHeaders refuses such files.
uint64_t AlignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

// The method code that each type-256 entry must carry, in entry order.
bool ExpectedMethods(const PayloadLayout& layout, const std::vector<PayloadItem>& items,
                     std::vector<uint32_t>& methods, std::string& error) {
  methods.clear();
  const std::vector<PayloadEntry>& entries = layout.entries;
  // This count check comes first because it keeps the fixed indexes 0 and 1 and the i + 2 below
  // inside the vector. Three items need five entries.
  if (entries.size() != items.size() + 2) {
    return Fail(error, "the setup has " + std::to_string(entries.size()) + " type-256 resources; expected " +
                           std::to_string(items.size() + 2) + " (1800, 1999 and the payload items)");
  }
  if (entries[0].id != AGREEMENT_RESOURCE_ID || entries[1].id != CERTIFICATE_RESOURCE_ID) {
    return Fail(error, "the first type-256 resources must be 1800 and 1999");
  }
  // These two codes keep methods[i] in step with entries[i]; both callers index the two vectors
  // together.
  methods.push_back(PAYLOAD_METHOD_MAPPED);
  methods.push_back(PAYLOAD_METHOD_MAPPED);
  for (size_t i = 0; i < items.size(); ++i) {
    const PayloadEntry& entry = entries[i + 2];
    if (entry.id != items[i].id) {
      return Fail(error, "type-256 resource " + std::to_string(entry.id) + " where the payload table has " +
                             std::to_string(items[i].id));
    }
    // Matching ids alone would not reveal that the image was linked with stored files of other
    // sizes than the table lists.
    if (entry.size != items[i].storedSize) {
      return Fail(error, "resource " + std::to_string(entry.id) + " holds " + std::to_string(entry.size) +
                             " bytes; the payload table says " + std::to_string(items[i].storedSize));
    }
    methods.push_back(items[i].method);
  }
  return true;
}

// The file must end with the last section: anything after it would be cut off or moved.
bool CheckNothingAfterSection(const Bytes& file, const PayloadLayout& layout, std::string& error) {
  uint64_t rawEnd = uint64_t{layout.section.pointerToRawData} + layout.section.sizeOfRawData;
  // AppendSlack relies on this equality: it lengthens the section by lengthening the file, which
  // works only if the section's raw data ends where the file does.
  if (rawEnd != file.size()) return Fail(error, "the file has bytes after its last section");
  if (layout.headers.certificateOffset != 0 || layout.headers.certificateSize != 0) {
    return Fail(error, "the setup already has a certificate table");
  }
  return true;
}

// Grows the last section so that PAYLOAD_TAIL_SLACK zero bytes follow the last item's
// data in the file and in the mapped image, and keeps the header sizes in step.
bool AppendSlack(Bytes& file, const PayloadLayout& layout, std::string& error) {
  const PeHeaders& headers = layout.headers;
  const PeSection& section = layout.section;
  // Counted from the start of the section's raw data. Taking a slack of 0x100 as an example,
  // dataEnd 0x1580 and a raw start of 0x400 give 0x1280. With file alignment 0x200, a raw size of
  // 0x1200 then grows to 0x1400, while one of 0x1400 would stay.
  uint64_t needed = uint64_t{layout.dataEnd} + PAYLOAD_TAIL_SLACK - section.pointerToRawData;
  uint64_t rawSize = section.sizeOfRawData;
  if (needed > rawSize) rawSize = AlignUp(needed, headers.fileAlignment);
  // VirtualSize must cover the slack too, or the added bytes would be in the file but not count as
  // mapped. It needs no rounding, and a larger value is kept.
  uint64_t virtualSize = std::max<uint64_t>(section.virtualSize, needed);
  // For a section at 0x5000 with virtual size 0x1280 and section alignment 0x1000, the end 0x6280
  // rounds up to 0x7000.
  uint64_t imageSize = std::max<uint64_t>(headers.sizeOfImage,
                                          AlignUp(section.virtualAddress + virtualSize, headers.sectionAlignment));
  uint64_t initialized = uint64_t{headers.sizeOfInitializedData} + (rawSize - section.sizeOfRawData);
  // The new sizes are still 64-bit values here, and this test precedes the resize and the header
  // writes, so the narrowing casts below lose nothing.
  if (section.pointerToRawData + rawSize > 0xFFFFFFFFu || imageSize > 0xFFFFFFFFu || initialized > 0xFFFFFFFFu) {
    return Fail(error, "the setup would exceed 4 GB");
  }
  file.resize(section.pointerToRawData + rawSize, 0);
  uint64_t nt = headers.ntOffset;
  // Only the bytes in the file change; the layout still holds the sizes from before the growth and
  // must be read again before sizes are compared.
  Write32(file, section.headerOffset + PE_SECTION_SIZE_OF_RAW_DATA, static_cast<uint32_t>(rawSize));
  Write32(file, section.headerOffset + PE_SECTION_VIRTUAL_SIZE, static_cast<uint32_t>(virtualSize));
  Write32(file, nt + PE_SIZE_OF_IMAGE, static_cast<uint32_t>(imageSize));
  Write32(file, nt + PE_SIZE_OF_INITIALIZED_DATA, static_cast<uint32_t>(initialized));
  return true;
}

bool CheckSlack(const Bytes& file, const PayloadLayout& layout, std::string& error) {
  uint64_t needed = uint64_t{layout.dataEnd} + PAYLOAD_TAIL_SLACK;
  // A byte counts as mapped from the file only if it lies within both sizes. With raw start 0x400,
  // virtual size 0x1280 and raw size 0x1400, the mapped end is 0x1680.
  uint64_t mappedEnd = uint64_t{layout.section.pointerToRawData} +
                       std::min(layout.section.virtualSize, layout.section.sizeOfRawData);
  if (needed > file.size() || needed > mappedEnd) {
    return Fail(error, "fewer than " + std::to_string(PAYLOAD_TAIL_SLACK) + " bytes follow the last item");
  }
  return true;
}

// The header sizes that AppendSlack keeps in step with the last section. SizeOfImage is
// the section-aligned end of the last section. SizeOfInitializedData is the SizeOfRawData
// of every section marked as initialized data, as the linker counts it (the
// resource section is one, so AppendSlack adds its growth). The resource data directory
// starts the resource section (ReadPayloadLayout requires that) and ends within its
// VirtualSize.
bool CheckHeaderSizes(const PayloadLayout& layout, std::string& error) {
  const PeHeaders& headers = layout.headers;
  const PeSection& section = layout.section;
  uint64_t imageEnd = AlignUp(uint64_t{section.virtualAddress} + section.virtualSize, headers.sectionAlignment);
  // The match must be exact, whereas AppendSlack keeps a SizeOfImage that is already larger; a
  // linked file with such a value is therefore refused at this point.
  if (headers.sizeOfImage != imageEnd) {
    return Fail(error, "SizeOfImage is " + std::to_string(headers.sizeOfImage) +
                           "; the section-aligned end of the last section is " + std::to_string(imageEnd));
  }
  uint64_t initialized = 0;
  // AppendSlack adds only the growth to the linked value, so a total that was off before the fix
  // is still off here and fails.
  for (const PeSection& each : headers.sections) {
    if (each.characteristics & PE_SECTION_FLAG_INITIALIZED_DATA) initialized += each.sizeOfRawData;
  }
  if (headers.sizeOfInitializedData != initialized) {
    return Fail(error, "SizeOfInitializedData is " + std::to_string(headers.sizeOfInitializedData) +
                           "; the initialized-data sections hold " + std::to_string(initialized) + " raw bytes");
  }
  if (headers.resourceSize > section.virtualSize) {
    return Fail(error, "the resource data directory's Size " + std::to_string(headers.resourceSize) +
                           " exceeds the resource section's VirtualSize " + std::to_string(section.virtualSize));
  }
  return true;
}

}  // namespace

bool CheckFixedSetup(const Bytes& setup, const std::vector<PayloadItem>& items, std::string& error) {
  PayloadLayout layout;
  std::vector<uint32_t> methods;
  // The order matters: the later checks use the layout that ReadPayloadLayout fills, and the chain
  // stops at the first failure, whose message is kept.
  if (!ReadPayloadLayout(setup, layout, error) || !ExpectedMethods(layout, items, methods, error) ||
      !CheckNothingAfterSection(setup, layout, error) || !CheckSlack(setup, layout, error) ||
      !CheckHeaderSizes(layout, error)) {
    return false;
  }
  for (size_t i = 0; i < methods.size(); ++i) {
    if (layout.entries[i].codePage != methods[i]) {
      return Fail(error, "resource " + std::to_string(layout.entries[i].id) + " has method code " +
                             std::to_string(layout.entries[i].codePage) + "; expected " + std::to_string(methods[i]));
    }
  }
  uint32_t checksumOffset = layout.headers.ntOffset + PE_CHECKSUM;
  // The stored value can be compared in place, because the sum skips the field when its offset is
  // even.
  if (layout.headers.checkSum != ComputePeChecksum(setup, checksumOffset)) {
    return Fail(error, "the PE checksum is wrong");
  }
  return true;
}

bool FixSetup(const Bytes& linked, const std::vector<PayloadItem>& items, Bytes& setup, std::string& error) {
  PayloadLayout layout;
  std::vector<uint32_t> methods;
  if (!ReadPayloadLayout(linked, layout, error) || !ExpectedMethods(layout, items, methods, error) ||
      !CheckNothingAfterSection(linked, layout, error)) {
    return false;
  }
  setup = linked;
  // These writes overwrite fields in place and move nothing, so the offsets read from the linked
  // image hold for the copy as well.
  for (size_t i = 0; i < methods.size(); ++i) {
    Write32(setup, uint64_t{layout.entries[i].entryOffset} + RES_DATA_CODE_PAGE, methods[i]);
  }
  if (!AppendSlack(setup, layout, error)) return false;
  uint32_t checksumOffset = layout.headers.ntOffset + PE_CHECKSUM;
  // This must stay the last write: a later change to the image would make the stored checksum
  // stale.
  Write32(setup, checksumOffset, ComputePeChecksum(setup, checksumOffset));
  // A failure here keeps the detailed reason and puts a prefix before it, so it can be told from a
  // fault found in the linked input.
  if (!CheckFixedSetup(setup, items, error)) {
    error = "the fixed setup fails its check: " + error;
    return false;
  }
  return true;
}
