// The setup's own PE layout and the uninstaller image derived from it.
//
// The uninstaller "...set.exe" is the setup's file cut short after the data of
// resource 1999 (type 256), with header fields rewritten so that the resource section
// ends where 1999's data begin and 1999's bytes become the attribute certificate:
//
//   setup file     | headers | sections ... | last section: resource directory, entries,
//                  |         |              |   data ..., 1999's data, 2000's data, ... |
//   uninstaller    | headers'| sections ... | last section cut at 1999's data | 1999's data |
//                                              (size D)                         (certificate)
//
// The PE32 fields and resource structures it reads and patches are those of
// install/pe_format.h (the optional header's size is taken as 224).
//
// The image code reads through an ImageView, which maps an address relative to the
// image base (RVA) to bytes with bounds: one kind for the running module, one for a
// file held in memory (the packer, tests). Every field is read on its own with a
// little-endian load; nothing is read outside the view.
#pragma once
#include <cstdint>

#include "install/payload.h"
#include "install/pe_format.h"
#if !defined(_WIN32)
#include <vector>
#endif

constexpr uint32_t CERTIFICATE_MIN_SIZE = 9;  // a resource 1999 of 8 bytes or less is no certificate

enum ImageViewKind : uint8_t {
  IMAGE_VIEW_NONE = 0,    // views nothing
  IMAGE_VIEW_MODULE = 1,  // a mapped module: RVA = offset from base, up to SizeOfImage
  IMAGE_VIEW_FILE = 2,    // a file in memory: RVAs translated through the section table
};

struct ImageView {
  ImageViewKind kind;
  const uint8_t* base;  // module base or first byte of the file
  uint64_t size;        // SizeOfImage (module) or file size
};

// A view of a mapped module. Reads e_lfanew and SizeOfImage from its headers (which
// the loader has mapped); a view of kind NONE when they are implausible.
ImageView ModuleImageView(const uint8_t* moduleBase);
// A view of a whole PE file held in memory.
ImageView FileImageView(const uint8_t* bytes, uint64_t size);
// The bytes [rva, rva + count) of the image, or null when any of them lies outside
// the view (for a file: outside the headers and the raw data of every section).
const uint8_t* ImageBytesAt(const ImageView& view, uint32_t rva, uint32_t count);

// Which of its two roles the program plays.
enum ImageRunMode : uint8_t {
  IMAGE_RUN_NONE = 0,         // not captured
  IMAGE_RUN_SETUP = 1,        // resource 1999 present and the last section extends past it
  IMAGE_RUN_UNINSTALLER = 2,  // the last section ends at 1999's data, or 1999 is absent
};

// One header field of the uninstaller image: 4 bytes little-endian at fileOffset.
struct ImagePatch {
  uint32_t fileOffset;
  uint32_t value;
};
constexpr uint32_t IMAGE_PATCH_FIXED_COUNT = 11;    // rows 1 to 11 of the patch table
constexpr uint32_t IMAGE_PATCH_MAX_LATER_ENTRIES = 256;  // data entries after 1999's
constexpr uint32_t IMAGE_PATCH_CAPACITY = IMAGE_PATCH_FIXED_COUNT + IMAGE_PATCH_MAX_LATER_ENTRIES;

struct ImageLayout {
  const uint8_t* imageBase;          // the view's base: the module handle at run time
  uint32_t eLfanew;                  // file offset of the NT headers
  uint32_t lastSectionHeader;        // file offset of the last section header (the resource section)
  uint32_t sectionAlignment;         // SA
  uint32_t fileAlignment;            // FA
  uint32_t sizeOfImage;
  uint32_t sizeOfInitializedData;
  uint32_t lastVirtualAddress;       // of the last section
  uint32_t lastVirtualSize;          // VS
  uint32_t lastPointerToRawData;
  uint32_t lastSizeOfRawData;
  uint32_t sectionDelta;             // VirtualAddress - PointerToRawData: RVA in the last section - delta = file offset
  bool certificateFound;             // the data entry of type 256, id 1999 exists
  uint32_t certificateEntry;         // RVA of that data entry
  uint32_t certificateOffsetToData;  // its OffsetToData (an RVA)
  uint32_t certificateSize;          // its Size
  uint32_t truncatedSectionSize;     // D = OffsetToData - last VirtualAddress: the new section size
  uint32_t endOfEntries;             // RVA just past the last data entry of type 256 (setup mode)
  uint32_t imageLength;              // bytes of the uninstaller image (setup mode)
  ImageRunMode runMode;
  uint32_t patchCount;               // rows of patches, in table order (setup mode)
  ImagePatch patches[IMAGE_PATCH_CAPACITY];
};

// The program's own layout, captured by start-up (CaptureOwnImageLayout) before
// anything reads payload.
extern ImageLayout OwnImageLayout;

// Fills layout from the image in view: the headers, the last section, resource 1999,
// the run mode and, in setup mode, the image length and the patch table. Returns false
// when the image is malformed (a field outside the view, no sections, a resource
// directory that does not lead where it must, a patch field not 4-byte aligned, more
// later entries than IMAGE_PATCH_MAX_LATER_ENTRIES); the layout is then the
// uninstaller mode with no patches and image length 0.
bool CaptureImageLayout(const ImageView& view, ImageLayout* layout);
// CaptureImageLayout of the module mapped at moduleBase (ModuleImageView) into
// OwnImageLayout.
bool CaptureOwnImageLayout(const uint8_t* moduleBase);

// File offset of resource 1999's data plus its Size when that Size is greater than 8.
uint32_t ImageLength(const ImageLayout& layout);

// Applies, in table order, every patch whose field begins inside [windowStart,
// windowStart + CHUNK_SIZE) to chunk (a buffer of CHUNK_SIZE bytes) at
// field offset - windowStart; later rows overwrite earlier ones of the same field.
void PatchImageChunk(const ImageLayout& layout, uint8_t* chunk, uint32_t windowStart);

// The image checksum of the uninstaller being written is pe_format.h's
// ImageChecksumState, AddImageChecksum and FinishImageChecksum.

// ---- Writing the uninstaller image ---------------------------------------------
//
// The setup (one chunk per install step) and the packer (the image it signs) write the
// image through these same calls, so that both give the same bytes:
//
//   OpenImageItem       the reader on the file's first ImageLength bytes (method 0 from
//                       offset 0), the checksum state at zero
//   NextImageChunk      up to CHUNK_SIZE bytes read, patched, added to the checksum;
//                       the image is complete after the first chunk shorter than that
//   FinishImageWrite    the CheckSum field to store over the written image

// The CheckSum field of a complete image: its 4 bytes, least significant first, and the
// file offset they go to (e_lfanew + 88).
struct ImageChecksumField {
  uint32_t fileOffset;
  uint8_t bytes[4];
};

// Opens the image of a setup-mode layout for reading from file (the caller's open
// handle of the setup's own file). False when the layout is not in setup mode.
bool OpenImageItem(PayloadReader* reader, ImageChecksumState* checksum, StreamHandle file,
                   const ImageLayout& layout);
// The next chunk of the image into chunk (CHUNK_SIZE bytes): ReadPayloadChunk, then
// PatchImageChunk at the checksum's window and AddImageChecksum; the window advances by
// the bytes returned. On *readError nothing is patched or added.
uint32_t NextImageChunk(PayloadReader* reader, ImageChecksumState* checksum, const ImageLayout& layout,
                        uint8_t* chunk, bool* readError);
// The CheckSum field after the last chunk: FinishImageChecksum over the bytes taken.
ImageChecksumField FinishImageWrite(const ImageChecksumState& checksum, const ImageLayout& layout);

#if !defined(_WIN32)
// Build side: writes into out the uninstaller image that a setup with this layout
// writes when it installs, through the calls above on the file in memory. Returns false
// (out emptied) when the layout is not in setup mode or the file is shorter than the
// image.
bool DeriveUninstallerImage(const ImageLayout& layout, const uint8_t* fileBytes, uint32_t fileSize,
                            std::vector<uint8_t>* out);
#endif
