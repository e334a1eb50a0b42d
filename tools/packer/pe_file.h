// Reading and writing the fields of a 32-bit PE file held in memory.
//
// A PE32 file, in file order, with the offsets this module uses:
//
//   DOS header         e_lfanew at 60: file offset of the NT headers
//   NT headers         "PE\0\0" | file header (20 bytes) | PE32 optional header (224 bytes)
//     +6   NumberOfSections (16-bit)        +20  SizeOfOptionalHeader (16-bit)
//     +24  Magic 0x10B                      +32  SizeOfInitializedData
//     +56  SectionAlignment                 +60  FileAlignment
//     +80  SizeOfImage                      +84  SizeOfHeaders
//     +88  CheckSum                         +116 NumberOfRvaAndSizes
//     +136 resource directory (RVA, Size)   +152 certificate table (file offset, Size)
//   section headers    at NT headers + 248, 40 bytes each:
//     +8 VirtualSize  +12 VirtualAddress  +16 SizeOfRawData  +20 PointerToRawData
//     +36 Characteristics
//   section data, then (after the last section) an optional certificate table
//
// Every read is bounds-checked; offsets are widened to 64 bits before they are added.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

constexpr uint32_t DOS_LFANEW_OFFSET = 60;
constexpr uint32_t NT_SIGNATURE = 0x00004550;  // "PE\0\0"
constexpr uint32_t NT_NUMBER_OF_SECTIONS = 6;
constexpr uint32_t NT_SIZE_OF_OPTIONAL_HEADER = 20;
constexpr uint32_t NT_MAGIC = 24;
constexpr uint32_t NT_SIZE_OF_INITIALIZED_DATA = 32;
constexpr uint32_t NT_SECTION_ALIGNMENT = 56;
constexpr uint32_t NT_FILE_ALIGNMENT = 60;
constexpr uint32_t NT_SIZE_OF_IMAGE = 80;
constexpr uint32_t NT_SIZE_OF_HEADERS = 84;
constexpr uint32_t NT_CHECKSUM = 88;
constexpr uint32_t NT_NUMBER_OF_RVA_AND_SIZES = 116;
constexpr uint32_t NT_RESOURCE_DIRECTORY = 136;
constexpr uint32_t NT_CERTIFICATE_TABLE = 152;
constexpr uint32_t NT_SECTION_HEADERS = 248;
constexpr uint16_t PE32_MAGIC = 0x10B;
constexpr uint16_t PE32_OPTIONAL_HEADER_SIZE = 224;
constexpr uint32_t SECTION_HEADER_SIZE = 40;
constexpr uint32_t SECTION_VIRTUAL_SIZE = 8;
constexpr uint32_t SECTION_VIRTUAL_ADDRESS = 12;
constexpr uint32_t SECTION_SIZE_OF_RAW_DATA = 16;
constexpr uint32_t SECTION_POINTER_TO_RAW_DATA = 20;
constexpr uint32_t SECTION_CHARACTERISTICS = 36;
constexpr uint32_t IMAGE_SCN_CNT_INITIALIZED_DATA = 0x40;

// Little-endian loads and stores; false (and no change) when the field is not inside.
bool Read16(const Bytes& file, uint64_t offset, uint16_t& value);
bool Read32(const Bytes& file, uint64_t offset, uint32_t& value);
bool Write32(Bytes& file, uint64_t offset, uint32_t value);

struct PeSection {
  uint32_t headerOffset;  // file offset of the section header
  uint32_t virtualSize;
  uint32_t virtualAddress;
  uint32_t sizeOfRawData;
  uint32_t pointerToRawData;
  uint32_t characteristics;
};

struct PeHeaders {
  uint32_t ntOffset;  // e_lfanew
  uint32_t sizeOfInitializedData;
  uint32_t sectionAlignment;
  uint32_t fileAlignment;
  uint32_t sizeOfImage;
  uint32_t checkSum;
  uint32_t resourceRva;
  uint32_t resourceSize;
  uint32_t certificateOffset;
  uint32_t certificateSize;
  std::vector<PeSection> sections;  // in header order
};

// Parses the headers of a PE32 file. Returns false with a message when the file is not
// one or when a header or section lies outside the file.
bool ReadPeHeaders(const Bytes& file, PeHeaders& headers, std::string& error);

// The standard PE image checksum of the file (the CheckSum field counted as 0): 16-bit
// little-endian words added with end-around carry, reduced to 16 bits, plus the length.
uint32_t ComputePeChecksum(const Bytes& file, uint32_t checksumOffset);

// Whole-file input and output. WriteFileAtomically writes a temporary file beside the
// target and renames it, so a failure leaves the target as it was and no partial file.
bool ReadWholeFile(const std::string& path, Bytes& bytes, std::string& error);
bool WriteFileAtomically(const std::string& path, const Bytes& bytes, std::string& error);
