// The fields of a 32-bit PE file that the setup and the packer read and write, and the
// PE image checksum. Portable: no windows.h, so the names carry their own prefixes
// (PE_, PE32_, RES_) and none of them is one of windows.h's macros.
//
// A PE32 file, in file order:
//
//   DOS header         +0 "MZ"   +60 e_lfanew: file offset of the NT headers
//   NT headers         "PE\0\0" | file header (20 bytes) | PE32 optional header (224 bytes);
//                      offsets from the NT headers:
//     +6   NumberOfSections (16-bit)        +20  SizeOfOptionalHeader (16-bit)
//     +24  Magic 0x10B (16-bit)             +32  SizeOfInitializedData
//     +56  SectionAlignment                 +60  FileAlignment
//     +80  SizeOfImage                      +84  SizeOfHeaders
//     +52  ImageBase                        +88  CheckSum
//     +116 NumberOfRvaAndSizes              +128 import directory (RVA, Size)
//     +136 resource directory (RVA, Size)   +152 certificate table (file offset, Size)
//     +224 delay-load import directory (RVA, Size)
//   section headers    at NT headers + 248 (24 + the 224-byte optional header), 40 bytes each:
//     +8 VirtualSize  +12 VirtualAddress  +16 SizeOfRawData  +20 PointerToRawData
//     +36 Characteristics (0x40: initialized data)
//   section data; the resource section holds the resource tree:
//   the import directory: 20-byte descriptors (+12 Name: RVA of the library's name, a
//                      zero-terminated text), ended by one of zeros; the delay-load
//                      directory: 32-byte descriptors (+0 Attributes, bit 0: the fields
//                      are RVAs, else addresses; +4 the library's name), ended likewise
//     directory        16-byte header (+12 named entries, +14 id entries, 16-bit), then
//                      8-byte entries (+0 id or name, +4 offset; high bit set: a
//                      subdirectory), offsets relative to the resource section's start
//     data entry       16 bytes: +0 OffsetToData (RVA) +4 Size +8 CodePage +12 Reserved
//   then (after the last section) an optional certificate table
//
// Every 32-bit field is little-endian; fields marked 16-bit are 2 bytes.
#pragma once
#include <cstdint>

// DOS header, offsets from the start of the file.
constexpr uint16_t PE_DOS_SIGNATURE_VALUE = 0x5A4D;  // "MZ" at offset 0
constexpr uint32_t PE_E_LFANEW = 60;

// NT headers, offsets from e_lfanew.
constexpr uint32_t PE_SIGNATURE_VALUE = 0x00004550;  // "PE\0\0" at offset 0
constexpr uint32_t PE_NUMBER_OF_SECTIONS = 6;
constexpr uint32_t PE_FILE_CHARACTERISTICS = 22;
constexpr uint32_t PE_SIZE_OF_OPTIONAL_HEADER = 20;
constexpr uint32_t PE_MAGIC = 24;
constexpr uint32_t PE_SIZE_OF_INITIALIZED_DATA = 32;
constexpr uint32_t PE_IMAGE_BASE = 52;
constexpr uint32_t PE_SECTION_ALIGNMENT = 56;
constexpr uint32_t PE_FILE_ALIGNMENT = 60;
constexpr uint32_t PE_SIZE_OF_IMAGE = 80;
constexpr uint32_t PE_SIZE_OF_HEADERS = 84;
constexpr uint32_t PE_CHECKSUM = 88;
constexpr uint32_t PE_DLL_CHARACTERISTICS = 94;
constexpr uint32_t PE_NUMBER_OF_RVA_AND_SIZES = 116;
constexpr uint32_t PE_IMPORT_DIRECTORY_RVA = 128;
constexpr uint32_t PE_IMPORT_DIRECTORY_SIZE = 132;
constexpr uint32_t PE_RESOURCE_DIRECTORY_RVA = 136;
constexpr uint32_t PE_RESOURCE_DIRECTORY_SIZE = 140;
constexpr uint32_t PE_CERTIFICATE_TABLE_OFFSET = 152;
constexpr uint32_t PE_CERTIFICATE_TABLE_SIZE = 156;
constexpr uint32_t PE_BASE_RELOCATION_DIRECTORY_RVA = 160;
constexpr uint32_t PE_BASE_RELOCATION_DIRECTORY_SIZE = 164;
constexpr uint32_t PE_DELAY_IMPORT_DIRECTORY_RVA = 224;
constexpr uint32_t PE_DELAY_IMPORT_DIRECTORY_SIZE = 228;
constexpr uint32_t PE_FIRST_SECTION_HEADER = 248;
constexpr uint16_t PE32_MAGIC_VALUE = 0x10B;
constexpr uint16_t PE_FILE_RELOCATIONS_STRIPPED = 0x0001;  // in the file header's Characteristics
constexpr uint16_t PE_DLL_DYNAMIC_BASE = 0x0040;           // in DllCharacteristics
constexpr uint16_t PE_DLL_TERMINAL_SERVER_AWARE = 0x8000;  // in DllCharacteristics
constexpr uint16_t PE32_OPTIONAL_HEADER_BYTES = 224;
static_assert(PE_FIRST_SECTION_HEADER == PE_MAGIC + PE32_OPTIONAL_HEADER_BYTES,
              "the section table follows the PE32 optional header");

// Section header, offsets from its start.
constexpr uint32_t PE_SECTION_HEADER_SIZE = 40;
constexpr uint32_t PE_SECTION_VIRTUAL_SIZE = 8;
constexpr uint32_t PE_SECTION_VIRTUAL_ADDRESS = 12;
constexpr uint32_t PE_SECTION_SIZE_OF_RAW_DATA = 16;
constexpr uint32_t PE_SECTION_POINTER_TO_RAW_DATA = 20;
constexpr uint32_t PE_SECTION_CHARACTERISTICS = 36;
constexpr uint32_t PE_SECTION_FLAG_INITIALIZED_DATA = 0x40;  // in Characteristics

// Import directories: descriptor sizes and the offset of the library's name in each.
constexpr uint32_t PE_IMPORT_DESCRIPTOR_BYTES = 20;
constexpr uint32_t PE_IMPORT_NAME = 12;
constexpr uint32_t PE_DELAY_DESCRIPTOR_BYTES = 32;
constexpr uint32_t PE_DELAY_ATTRIBUTES = 0;
constexpr uint32_t PE_DELAY_NAME = 4;
constexpr uint32_t PE_DELAY_ATTRIBUTE_RVA = 1;  // in Attributes: the fields are RVAs
// The table of a descriptor's imported functions (names or ordinals, 32-bit entries up
// to one of 0): the import descriptor's lookup table, or its address table when the
// lookup table is absent; the delay-load descriptor's name table.
constexpr uint32_t PE_IMPORT_LOOKUP_TABLE = 0;
constexpr uint32_t PE_IMPORT_ADDRESS_TABLE = 16;
constexpr uint32_t PE_DELAY_NAME_TABLE = 16;
constexpr uint32_t PE_IMPORT_BY_ORDINAL = 0x80000000u;  // in an entry: the low 16 bits are an ordinal
constexpr uint32_t PE_IMPORT_HINT_BYTES = 2;             // before the name an entry's RVA points to
static_assert(PE_DELAY_IMPORT_DIRECTORY_RVA == PE_RESOURCE_DIRECTORY_RVA + 11 * 8,
              "the delay-load directory is data directory 13, the resource directory 2");

// Resource tree: a directory, its entries and a data entry.
constexpr uint32_t RES_DIRECTORY_HEADER_BYTES = 16;
constexpr uint32_t RES_NAMED_ENTRY_COUNT = 12;
constexpr uint32_t RES_ID_ENTRY_COUNT = 14;
constexpr uint32_t RES_DIRECTORY_ENTRY_BYTES = 8;
constexpr uint32_t RES_ENTRY_TARGET = 4;  // after the id or name at +0
constexpr uint32_t RES_SUBDIRECTORY_FLAG = 0x80000000u;
constexpr uint32_t RES_DATA_ENTRY_BYTES = 16;
constexpr uint32_t RES_DATA_SIZE = 4;  // after OffsetToData at +0
constexpr uint32_t RES_DATA_CODE_PAGE = 8;

// ---- The PE image checksum ------------------------------------------------------
//
// The CheckSum field's value: the file's 16-bit little-endian words added with
// end-around carry, reduced to 16 bits, plus the file's length. The CheckSum field itself
// counts as 0: the caller adds it as zeros or leaves it out. The sum may run over the file
// in pieces (the setup adds one chunk at a time); every piece but the last must have an
// even length.

// The running sum.
struct ImageChecksumState {
  uint32_t windowStart;  // file offset of the chunk in hand
  uint32_t sum;          // 16-bit words added with end-around carry
};

// Adds chunk's n bytes as 16-bit little-endian words (an odd final byte as a word with
// high byte 0), then folds the sum to 16 bits plus carry. The caller then advances
// windowStart by n.
void AddImageChecksum(ImageChecksumState* state, const uint8_t* chunk, uint32_t n);
// The CheckSum value: the sum folded once more, reduced to 16 bits, plus imageLength.
// Written little-endian at file offset e_lfanew + PE_CHECKSUM.
uint32_t FinishImageChecksum(const ImageChecksumState& state, uint32_t imageLength);
