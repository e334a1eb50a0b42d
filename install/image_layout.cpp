#include "install/image_layout.h"

#include "install/payload.h"
#include "install/payload_stream.h"

// Static storage starts zeroed, so runMode is IMAGE_RUN_NONE until a capture fills this in, and
// OpenImageItem refuses it.
ImageLayout OwnImageLayout;

namespace {

constexpr uint32_t MODULE_HEADER_PAGE = 4096;  // the loader maps at least this much of the headers

inline uint16_t Load16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t Load32(const uint8_t* p) {
  // Each byte is widened before its shift; a plain uint8_t would become a signed int, which a top
  // byte of 0x80 or more shifted by 24 would overflow.
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
inline void Store32(uint8_t* p, uint32_t value) {
  p[0] = static_cast<uint8_t>(value);
  p[1] = static_cast<uint8_t>(value >> 8);
  p[2] = static_cast<uint8_t>(value >> 16);
  p[3] = static_cast<uint8_t>(value >> 24);
}

// Bytes [offset, offset + count) of a file view, or null.
const uint8_t* FileBytes(const ImageView& view, uint64_t offset, uint64_t count) {
  // Compares by subtraction because offset + count could wrap; the first test keeps view.size -
  // offset from going below zero. With size 100, offset 98 and count 4, 4 > 2 gives null.
  if (offset > view.size || count > view.size - offset) return nullptr;
  return view.base + offset;
}

bool FileRead16(const ImageView& view, uint64_t offset, uint16_t* value) {
  const uint8_t* p = FileBytes(view, offset, 2);
  if (p == nullptr) return false;
  *value = Load16(p);
  return true;
}

bool FileRead32(const ImageView& view, uint64_t offset, uint32_t* value) {
  const uint8_t* p = FileBytes(view, offset, 4);
  if (p == nullptr) return false;
  *value = Load32(p);
  return true;
}

// RVA translation for a file: the headers map one to one, a section's RVAs map into its
// raw data; the zero-filled tail of a section beyond its raw data is not viewable.
const uint8_t* FileBytesAtRva(const ImageView& view, uint32_t rva, uint32_t count) {
  uint32_t lfanew = 0;
  uint16_t sections = 0;
  uint32_t headersSize = 0;
  // These header reads use FileRead32 and FileRead16, which take file offsets. Read32 would come
  // back here through ImageBytesAt and recurse without end.
  if (!FileRead32(view, PE_E_LFANEW, &lfanew)) return nullptr;
  if (!FileRead16(view, uint64_t{lfanew} + PE_NUMBER_OF_SECTIONS, &sections)) return nullptr;
  if (!FileRead32(view, uint64_t{lfanew} + PE_SIZE_OF_HEADERS, &headersSize)) return nullptr;
  // Summed in 64 bits, so an rva near the 4 GB limit cannot wrap to a small end and pass the tests
  // below.
  uint64_t end = uint64_t{rva} + count;
  if (end <= headersSize) return FileBytes(view, rva, count);
  uint64_t header = uint64_t{lfanew} + PE_FIRST_SECTION_HEADER;
  for (uint32_t i = 0; i < sections; ++i, header += PE_SECTION_HEADER_SIZE) {
    uint32_t address = 0;
    uint32_t rawSize = 0;
    uint32_t rawPointer = 0;
    if (!FileRead32(view, header + PE_SECTION_VIRTUAL_ADDRESS, &address) ||
        !FileRead32(view, header + PE_SECTION_SIZE_OF_RAW_DATA, &rawSize) ||
        !FileRead32(view, header + PE_SECTION_POINTER_TO_RAW_DATA, &rawPointer)) {
      return nullptr;
    }
    // The whole range must lie in one section. For address 0x5000, raw size 0x600 and raw pointer
    // 0x1800, rva 0x5010 gives file offset 0x1810, while 4 bytes at 0x55FE end at 0x5602 and do
    // not match.
    if (rva >= address && end <= uint64_t{address} + rawSize) {
      return FileBytes(view, uint64_t{rawPointer} + (rva - address), count);
    }
  }
  return nullptr;
}

bool Read16(const ImageView& view, uint64_t rva, uint16_t* value) {
  // Callers add field offsets in 64 bits and pass the sum unchecked; an address past 32 bits is
  // refused here, before the cast could wrap it back into the image.
  if (rva > 0xFFFFFFFFu) return false;
  const uint8_t* p = ImageBytesAt(view, static_cast<uint32_t>(rva), 2);
  if (p == nullptr) return false;
  *value = Load16(p);
  return true;
}

bool Read32(const ImageView& view, uint64_t rva, uint32_t* value) {
  if (rva > 0xFFFFFFFFu) return false;
  const uint8_t* p = ImageBytesAt(view, static_cast<uint32_t>(rva), 4);
  if (p == nullptr) return false;
  *value = Load32(p);
  return true;
}

// Rounds up to a multiple: 0x1200 with alignment 0x1000 gives 0x2000, while 0 and exact multiples
// stay as they are. The alignment must not be zero, which CaptureHeaders ensures.
uint64_t AlignUp(uint64_t value, uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

// A resource directory and the RVA it lives at.
struct ResourceDirectory {
  uint32_t rva;
  uint32_t entryCount;  // named + id entries
  uint32_t namedCount;
};

bool ReadDirectory(const ImageView& view, uint64_t rva, ResourceDirectory* directory) {
  uint16_t named = 0;
  uint16_t ids = 0;
  if (rva > 0xFFFFFFFFu) return false;
  if (!Read16(view, rva + RES_NAMED_ENTRY_COUNT, &named) || !Read16(view, rva + RES_ID_ENTRY_COUNT, &ids)) {
    return false;
  }
  directory->rva = static_cast<uint32_t>(rva);
  directory->namedCount = named;
  directory->entryCount = uint32_t{named} + ids;
  return true;
}

// Entry index of a directory: its id (or name offset) and its offset field.
bool ReadEntry(const ImageView& view, const ResourceDirectory& directory, uint32_t index, uint32_t* id,
               uint32_t* target) {
  uint64_t entry = uint64_t{directory.rva} + RES_DIRECTORY_HEADER_BYTES + uint64_t{index} * RES_DIRECTORY_ENTRY_BYTES;
  return Read32(view, entry, id) && Read32(view, entry + RES_ENTRY_TARGET, target);
}

// The subdirectory that entry index leads to; false when it is no subdirectory.
bool EnterSubdirectory(const ImageView& view, uint32_t sectionRva, const ResourceDirectory& directory,
                       uint32_t index, ResourceDirectory* sub) {
  uint32_t id = 0;
  uint32_t target = 0;
  if (!ReadEntry(view, directory, index, &id, &target)) return false;
  if ((target & RES_SUBDIRECTORY_FLAG) == 0) return false;
  // Targets inside the resource tree count from the start of the section, not from the directory
  // that holds the entry, so sectionRva is handed down through every level. The flag bit is masked
  // off before the addition.
  return ReadDirectory(view, uint64_t{sectionRva} + (target & ~RES_SUBDIRECTORY_FLAG), sub);
}

// Looks up the id entry `wanted` among a directory's id entries (which follow its named
// ones). Returns false when the directory cannot be read; *found tells whether it exists.
bool FindIdEntry(const ImageView& view, const ResourceDirectory& directory, uint32_t wanted, bool* found,
                 uint32_t* index) {
  *found = false;
  // A linear scan, so the ids need not be sorted. Running off the end is a success with *found
  // false and *index untouched; the capture treats an absent id as the uninstaller but an
  // unreadable entry as a malformed image.
  for (uint32_t i = directory.namedCount; i < directory.entryCount; ++i) {
    uint32_t id = 0;
    uint32_t target = 0;
    if (!ReadEntry(view, directory, i, &id, &target)) return false;
    if (id == wanted) {
      *found = true;
      *index = i;
      return true;
    }
  }
  return true;
}

// The RVA of the first data entry under a name directory: its language directory's
// first entry, which must be a data entry.
bool FirstDataEntry(const ImageView& view, uint32_t sectionRva, const ResourceDirectory& names,
                    uint32_t nameIndex, uint32_t* entryRva) {
  ResourceDirectory languages;
  if (!EnterSubdirectory(view, sectionRva, names, nameIndex, &languages)) return false;
  // Without this test, entry 0 of an empty directory would be read from whatever bytes follow its
  // header.
  if (languages.entryCount == 0) return false;
  uint32_t id = 0;
  uint32_t target = 0;
  if (!ReadEntry(view, languages, 0, &id, &target)) return false;
  if ((target & RES_SUBDIRECTORY_FLAG) != 0) return false;
  uint64_t rva = uint64_t{sectionRva} + target;
  uint32_t check = 0;
  // Reads the entry's last four bytes only to prove that its far end is inside the view; the value
  // itself is dropped.
  if (rva > 0xFFFFFFFFu || !Read32(view, rva + RES_DATA_ENTRY_BYTES - 4, &check)) return false;
  *entryRva = static_cast<uint32_t>(rva);
  return true;
}

// Does no bounds check. The rows outside the loop in BuildPatchTable number at most 11, which is
// IMAGE_PATCH_FIXED_COUNT, and that loop tests the capacity before each further row.
void AddPatch(ImageLayout* layout, uint32_t fileOffset, uint32_t value) {
  layout->patches[layout->patchCount].fileOffset = fileOffset;
  layout->patches[layout->patchCount].value = value;
  ++layout->patchCount;
}

// File offset of an RVA inside the last section's raw data, or false.
bool LastSectionFileOffset(const ImageLayout& layout, uint32_t rva, uint32_t count, uint32_t* offset) {
  if (rva < layout.lastVirtualAddress) return false;
  uint64_t within = uint64_t{rva} - layout.lastVirtualAddress;
  // Uses the raw size, not the virtual size, because a patch needs bytes that exist in the file.
  // With VirtualAddress 0x5000 and PointerToRawData 0x1800, rva 0x5040 becomes file offset 0x1840.
  if (within + count > layout.lastSizeOfRawData) return false;
  uint64_t fileOffset = uint64_t{layout.lastPointerToRawData} + within;
  if (fileOffset + count > 0xFFFFFFFFu) return false;
  *offset = static_cast<uint32_t>(fileOffset);
  return true;
}

// The patch table, in order, for a layout in setup mode; false on a malformed image.
bool BuildPatchTable(const ImageView& view, const ResourceDirectory& typeDirectory, ImageLayout* layout) {
  // End of entries: the type's first name, its first language, its data entry; the
  // entries of the type follow one another, one per name.
  uint32_t firstEntry = 0;
  if (!FirstDataEntry(view, layout->lastVirtualAddress, typeDirectory, 0, &firstEntry)) return false;
  // Counts one data entry per name. A first entry at 0x5100 and five names, at 16 bytes an entry,
  // end at 0x5150.
  uint64_t end = uint64_t{firstEntry} + uint64_t{typeDirectory.entryCount} * RES_DATA_ENTRY_BYTES;
  if (end > 0xFFFFFFFFu) return false;
  layout->endOfEntries = static_cast<uint32_t>(end);

  uint32_t sa = layout->sectionAlignment;
  uint32_t fa = layout->fileAlignment;
  uint64_t vs = layout->lastVirtualSize;
  uint64_t d = layout->truncatedSectionSize;
  uint32_t lfanew = layout->eLfanew;
  uint32_t section = layout->lastSectionHeader;
  AddPatch(layout, section + PE_SECTION_VIRTUAL_SIZE, layout->truncatedSectionSize);
  AddPatch(layout, section + PE_SECTION_SIZE_OF_RAW_DATA, layout->truncatedSectionSize);
  AddPatch(layout, lfanew + PE_RESOURCE_DIRECTORY_SIZE, layout->truncatedSectionSize);
  // Takes out the old last section, rounded to the section alignment, and puts in the shortened
  // one. With SizeOfImage 0x8000, VS 0x2A00, D 0x1200 and SA 0x1000: 0x8000 - 0x3000 + 0x2000 =
  // 0x7000.
  AddPatch(layout, lfanew + PE_SIZE_OF_IMAGE,
           static_cast<uint32_t>(uint64_t{layout->sizeOfImage} - AlignUp(vs, sa) + AlignUp(d, sa)));
  // The same exchange with the file alignment. For 0x4000 bytes of initialized data and FA 0x200:
  // 0x4000 - 0x2A00 + 0x1200 = 0x2800.
  AddPatch(layout, lfanew + PE_SIZE_OF_INITIALIZED_DATA,
           static_cast<uint32_t>(uint64_t{layout->sizeOfInitializedData} - AlignUp(vs, fa) + AlignUp(d, fa)));
  // The field is streamed as zero because the real checksum is known only after the last chunk;
  // FinishImageWrite supplies it.
  AddPatch(layout, lfanew + PE_CHECKSUM, 0);
  AddPatch(layout, lfanew + PE_CERTIFICATE_TABLE_OFFSET, 0);
  AddPatch(layout, lfanew + PE_CERTIFICATE_TABLE_SIZE, 0);
  // These rows come after the two zero rows for the same fields and so win over them. Below the
  // minimum size the zeros stand, and the image declares no certificate. The table offset is a
  // file position, the end of the shortened section: 0x1800 + 0x1200 = 0x2A00.
  if (layout->certificateSize >= CERTIFICATE_MIN_SIZE) {
    AddPatch(layout, lfanew + PE_CERTIFICATE_TABLE_OFFSET,
             static_cast<uint32_t>(uint64_t{layout->lastPointerToRawData} + d));
    AddPatch(layout, lfanew + PE_CERTIFICATE_TABLE_SIZE, layout->certificateSize);
  }
  uint32_t certificateEntryOffset = 0;
  if (!LastSectionFileOffset(*layout, layout->certificateEntry, RES_DATA_ENTRY_BYTES, &certificateEntryOffset)) {
    return false;
  }
  // The data of 1999 no longer lie inside the section, so its entry gets size 0. Its OffsetToData
  // stays and equals the new section end, which is how a capture of the written image recognises
  // the uninstaller.
  AddPatch(layout, certificateEntryOffset + RES_DATA_SIZE, 0);

  // Later entries move down by the distance from 1999's data to the next item's data.
  uint64_t later = uint64_t{layout->certificateEntry} + RES_DATA_ENTRY_BYTES;
  if (later < layout->endOfEntries) {
    uint32_t nextOffsetToData = 0;
    if (!Read32(view, later, &nextOffsetToData)) return false;
    // The distance includes any padding between the two items. With 1999's data at 0x6200 and the
    // next at 0x7708, shift is 0x1508: the first later entry moves to 0x6200, and one at 0x7800
    // moves to 0x62F8.
    uint32_t shift = nextOffsetToData - layout->certificateOffsetToData;
    for (; later < layout->endOfEntries; later += RES_DATA_ENTRY_BYTES) {
      // Tested before the row is added, since AddPatch would write past the end of patches.
      if (layout->patchCount == IMAGE_PATCH_CAPACITY) return false;
      uint32_t offsetToData = 0;
      uint32_t entryOffset = 0;
      if (!Read32(view, later, &offsetToData)) return false;
      if (!LastSectionFileOffset(*layout, static_cast<uint32_t>(later), RES_DATA_ENTRY_BYTES, &entryOffset)) {
        return false;
      }
      // OffsetToData is the first field of a data entry, so the entry's own file offset is the
      // patch offset.
      AddPatch(layout, entryOffset, offsetToData - shift);
    }
  }
  // Every field is 4 bytes at a multiple of 4, so none straddles two chunks.
  for (uint32_t i = 0; i < layout->patchCount; ++i) {
    if (layout->patches[i].fileOffset % 4 != 0 || layout->patches[i].fileOffset > 0xFFFFFFFFu - 4) return false;
  }
  return true;
}

// Serves as both the starting state and the result of a failed capture. Uninstaller mode with no
// patches and length 0 makes OpenImageItem refuse the layout, so a half-filled table is never
// applied.
void ClearLayout(ImageLayout* layout, const uint8_t* base) {
  *layout = ImageLayout{};
  layout->imageBase = base;
  layout->runMode = IMAGE_RUN_UNINSTALLER;
}

// Headers and the last section; false on a malformed image.
bool CaptureHeaders(const ImageView& view, ImageLayout* layout) {
  uint32_t lfanew = 0;
  uint32_t signature = 0;
  uint16_t magic = 0;
  uint16_t optionalSize = 0;
  uint16_t sections = 0;
  uint32_t resourceRva = 0;
  if (!Read32(view, PE_E_LFANEW, &lfanew)) return false;
  // Widened so that adding field offsets to a huge e_lfanew cannot wrap; Read16 and Read32 then
  // reject the sum.
  uint64_t nt = lfanew;
  if (!Read32(view, nt, &signature) || signature != PE_SIGNATURE_VALUE) return false;
  if (!Read16(view, nt + PE_NUMBER_OF_SECTIONS, &sections) || sections == 0) return false;
  // The size must be exact because PE_FIRST_SECTION_HEADER is a fixed distance from the NT
  // headers, and a different optional header would shift the section table.
  if (!Read16(view, nt + PE_SIZE_OF_OPTIONAL_HEADER, &optionalSize) || optionalSize != PE32_OPTIONAL_HEADER_BYTES) {
    return false;
  }
  if (!Read16(view, nt + PE_MAGIC, &magic) || magic != PE32_MAGIC_VALUE) return false;
  if (!Read32(view, nt + PE_SIZE_OF_INITIALIZED_DATA, &layout->sizeOfInitializedData) ||
      !Read32(view, nt + PE_SECTION_ALIGNMENT, &layout->sectionAlignment) ||
      !Read32(view, nt + PE_FILE_ALIGNMENT, &layout->fileAlignment) ||
      !Read32(view, nt + PE_SIZE_OF_IMAGE, &layout->sizeOfImage) ||
      !Read32(view, nt + PE_RESOURCE_DIRECTORY_RVA, &resourceRva)) {
    return false;
  }
  // Both values become divisors in AlignUp.
  if (layout->sectionAlignment == 0 || layout->fileAlignment == 0) return false;
  // The count was checked to be nonzero, so sections - 1u cannot wrap. With four sections this
  // steps over three headers.
  uint64_t last = nt + PE_FIRST_SECTION_HEADER + uint64_t{sections - 1u} * PE_SECTION_HEADER_SIZE;
  if (!Read32(view, last + PE_SECTION_VIRTUAL_SIZE, &layout->lastVirtualSize) ||
      !Read32(view, last + PE_SECTION_VIRTUAL_ADDRESS, &layout->lastVirtualAddress) ||
      !Read32(view, last + PE_SECTION_SIZE_OF_RAW_DATA, &layout->lastSizeOfRawData) ||
      !Read32(view, last + PE_SECTION_POINTER_TO_RAW_DATA, &layout->lastPointerToRawData)) {
    return false;
  }
  // The resource section must be the last one.
  if (resourceRva != layout->lastVirtualAddress) return false;
  layout->eLfanew = lfanew;
  // The cast loses nothing: the reads above succeeded at addresses beyond last, and Read32 refuses
  // addresses over 32 bits.
  layout->lastSectionHeader = static_cast<uint32_t>(last);
  layout->sectionDelta = layout->lastVirtualAddress - layout->lastPointerToRawData;
  return true;
}

}  // namespace

ImageView ModuleImageView(const uint8_t* moduleBase) {
  ImageView none = {IMAGE_VIEW_NONE, nullptr, 0};
  if (moduleBase == nullptr) return none;
  uint32_t lfanew = Load32(moduleBase + PE_E_LFANEW);
  // The size of the view is not known yet, so these loads are unbounded and must stay within the
  // first page. SizeOfImage lies 80 bytes into the NT headers, so the largest e_lfanew accepted is
  // 4096 - 84 = 4012.
  if (uint64_t{lfanew} + PE_SIZE_OF_IMAGE + 4 > MODULE_HEADER_PAGE) return none;
  uint32_t sizeOfImage = Load32(moduleBase + lfanew + PE_SIZE_OF_IMAGE);
  if (sizeOfImage < MODULE_HEADER_PAGE) return none;
  ImageView view = {IMAGE_VIEW_MODULE, moduleBase, sizeOfImage};
  return view;
}

bool CaptureOwnImageLayout(const uint8_t* moduleBase) {
  return CaptureImageLayout(ModuleImageView(moduleBase), &OwnImageLayout);
}

ImageView FileImageView(const uint8_t* bytes, uint64_t size) {
  // A null pointer gets size 0 whatever the caller passed, and ImageBytesAt answers null for it.
  ImageView view = {IMAGE_VIEW_FILE, bytes, bytes == nullptr ? 0 : size};
  return view;
}

const uint8_t* ImageBytesAt(const ImageView& view, uint32_t rva, uint32_t count) {
  if (view.base == nullptr) return nullptr;
  if (view.kind == IMAGE_VIEW_MODULE) {
    if (uint64_t{rva} + count > view.size) return nullptr;
    return view.base + rva;
  }
  if (view.kind == IMAGE_VIEW_FILE) return FileBytesAtRva(view, rva, count);
  return nullptr;
}

bool CaptureImageLayout(const ImageView& view, ImageLayout* layout) {
  ClearLayout(layout, view.base);
  if (!CaptureHeaders(view, layout)) {
    ClearLayout(layout, view.base);
    return false;
  }
  uint32_t sectionRva = layout->lastVirtualAddress;
  ResourceDirectory root;
  ResourceDirectory types;
  ResourceDirectory names;
  bool found = false;
  uint32_t index = 0;
  // ok and found answer different questions in these stages: ok false means malformed, while ok
  // true with found false means that the type or the id is absent. Each stage runs only when both
  // still hold.
  bool ok = ReadDirectory(view, sectionRva, &root) && FindIdEntry(view, root, PAYLOAD_RESOURCE_TYPE, &found, &index);
  if (ok && found) {
    // index is reused: it goes in as the position of the type in the root and comes out as the
    // position of 1999 among the names of that type.
    ok = EnterSubdirectory(view, sectionRva, root, index, &types) &&
         FindIdEntry(view, types, CERTIFICATE_RESOURCE_ID, &found, &index);
  }
  if (ok && found) {
    names = types;
    // The last condition of this chain keeps the subtraction that yields truncatedSectionSize from
    // wrapping.
    ok = FirstDataEntry(view, sectionRva, names, index, &layout->certificateEntry) &&
         Read32(view, layout->certificateEntry, &layout->certificateOffsetToData) &&
         Read32(view, uint64_t{layout->certificateEntry} + RES_DATA_SIZE, &layout->certificateSize) &&
         layout->certificateOffsetToData >= sectionRva;
  }
  if (!ok) {
    ClearLayout(layout, view.base);
    return false;
  }
  if (!found) return true;  // no certificate: the uninstaller, which writes no image

  layout->certificateFound = true;
  layout->truncatedSectionSize = layout->certificateOffsetToData - sectionRva;
  // OffsetToData - section delta, taken without wrapping: the section's file offset plus D.
  uint64_t dataOffset = uint64_t{layout->lastPointerToRawData} + layout->truncatedSectionSize;
  // A certificate below the minimum size adds nothing to the length. With raw pointer 0x1800, D
  // 0x1200 and a certificate of 0x1508 bytes, the image is 0x2A00 + 0x1508 = 0x3F08 bytes long.
  uint64_t length = dataOffset + (layout->certificateSize >= CERTIFICATE_MIN_SIZE ? layout->certificateSize : 0);
  if (length > 0xFFFFFFFFu) {
    ClearLayout(layout, view.base);
    return false;
  }
  layout->imageLength = static_cast<uint32_t>(length);
  // A section that already ends where 1999's data begin has been cut before, so this is the
  // uninstaller itself. It keeps the mode set by ClearLayout and gets no patch table.
  if (layout->truncatedSectionSize == layout->lastVirtualSize) return true;

  layout->runMode = IMAGE_RUN_SETUP;
  if (!BuildPatchTable(view, types, layout)) {
    ClearLayout(layout, view.base);
    return false;
  }
  return true;
}

uint32_t ImageLength(const ImageLayout& layout) { return layout.imageLength; }

void PatchImageChunk(const ImageLayout& layout, uint8_t* chunk, uint32_t windowStart) {
  for (uint32_t i = 0; i < layout.patchCount; ++i) {
    const ImagePatch& patch = layout.patches[i];
    if (patch.fileOffset < windowStart) continue;
    uint64_t at = uint64_t{patch.fileOffset} - windowStart;
    // A field is written whole or not at all. The subtraction above cannot wrap, because fields
    // before the window were skipped; a field at 0x1840 in a window from 0x1000 goes to chunk +
    // 0x840.
    if (at + 4 > CHUNK_SIZE) continue;
    Store32(chunk + at, patch.value);
  }
}

bool OpenImageItem(PayloadReader* reader, ImageChecksumState* checksum, StreamHandle file,
                   const ImageLayout& layout) {
  // The state is reset before the mode test, so it is zeroed even when the call returns false; the
  // reader is then left untouched.
  checksum->windowStart = 0;
  checksum->sum = 0;
  if (layout.runMode != IMAGE_RUN_SETUP) return false;
  return OpenPayloadItem(reader, file, PAYLOAD_METHOD_MAPPED, 0, ImageLength(layout));
}

uint32_t NextImageChunk(PayloadReader* reader, ImageChecksumState* checksum, const ImageLayout& layout,
                        uint8_t* chunk, bool* readError) {
  uint32_t n = ReadPayloadChunk(reader, chunk, CHUNK_SIZE, readError);
  if (*readError) return n;
  // Patching comes before summing so that the checksum covers the bytes that are written, not
  // those of the setup. In a short last chunk a patch may land beyond n, which is why chunk must
  // have its full size; those bytes are neither summed nor returned.
  PatchImageChunk(layout, chunk, checksum->windowStart);
  AddImageChecksum(checksum, chunk, n);
  // Advances only after patching, so windowStart is the file offset of the current chunk during
  // the call and of the next one afterwards.
  checksum->windowStart += n;
  return n;
}

ImageChecksumField FinishImageWrite(const ImageChecksumState& checksum, const ImageLayout& layout) {
  ImageChecksumField field;
  field.fileOffset = layout.eLfanew + PE_CHECKSUM;
  Store32(field.bytes, FinishImageChecksum(checksum, checksum.windowStart));
  return field;
}

#if !defined(_WIN32)
bool DeriveUninstallerImage(const ImageLayout& layout, const uint8_t* fileBytes, uint32_t fileSize,
                            std::vector<uint8_t>* out) {
  out->clear();
  if (layout.runMode != IMAGE_RUN_SETUP || ImageLength(layout) > fileSize) return false;
  StreamMemoryFile file = {fileBytes, fileSize, 0, false};
  PayloadReader reader;
  ImageChecksumState checksum;
  std::vector<uint8_t> buffer(CHUNK_SIZE);
  bool readError = !OpenImageItem(&reader, &checksum, &file, layout);
  for (;;) {
    if (readError) break;
    uint32_t n = NextImageChunk(&reader, &checksum, layout, buffer.data(), &readError);
    if (readError) break;
    out->insert(out->end(), buffer.data(), buffer.data() + n);
    if (n < CHUNK_SIZE) break;
  }
  ReleaseStreamFile(&reader.decoder.stream);
  if (readError) {
    out->clear();
    return false;
  }
  ImageChecksumField field = FinishImageWrite(checksum, layout);
  if (uint64_t{field.fileOffset} + 4 <= out->size()) {
    for (int i = 0; i < 4; ++i) (*out)[field.fileOffset + i] = field.bytes[i];
  }
  return true;
}
#endif
