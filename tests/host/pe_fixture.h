// Test helper: a small synthetic PE32 file with a resource section of type-256 items,
// laid out as the packer lays out the setup (resource section last, data entries of
// type 256 contiguous in id order, data in the same order at 8-byte starts).
//
//   0x000 DOS header (e_lfanew 0x80)   0x080 NT headers   0x1A0 last section header
//   0x400 .text raw (VA 0x1000)        0x600 .rsrc raw (VA 0x2000)
//   .rsrc: root directory | type 256 directory | language directories | data entries | data
#pragma once
#include <cstdint>
#include <vector>

struct SyntheticItem {
  uint32_t id;
  uint32_t size;
};

struct SyntheticPe {
  std::vector<uint8_t> file;
  uint32_t resourceVirtualSize;
  uint32_t entriesStart;        // offset in .rsrc of the first data entry
  std::vector<uint32_t> dataStart;  // offset in .rsrc of each item's data
};

constexpr uint32_t SYN_LFANEW = 0x80;
constexpr uint32_t SYN_TEXT_VA = 0x1000;
constexpr uint32_t SYN_TEXT_RAW = 0x400;
constexpr uint32_t SYN_RSRC_VA = 0x2000;
constexpr uint32_t SYN_RSRC_RAW = 0x600;
constexpr uint32_t SYN_LAST_SECTION_HEADER = SYN_LFANEW + 248 + 40;
constexpr uint32_t SYN_SECTION_ALIGNMENT = 0x1000;
constexpr uint32_t SYN_FILE_ALIGNMENT = 0x200;
constexpr uint32_t SYN_TEXT_RAW_SIZE = 0x200;  // .text counts as initialized data here, as .rsrc does

inline void Put16(std::vector<uint8_t>& b, uint32_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(std::vector<uint8_t>& b, uint32_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint32_t Get32(const std::vector<uint8_t>& b, uint32_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}
inline uint32_t Align(uint32_t v, uint32_t a) { return (v + a - 1) / a * a; }

inline SyntheticPe BuildSyntheticPe(const std::vector<SyntheticItem>& items) {
  SyntheticPe pe;
  uint32_t n = static_cast<uint32_t>(items.size());
  uint32_t typeDir = 24;
  uint32_t langDirs = typeDir + 16 + 8 * n;
  pe.entriesStart = langDirs + 24 * n;
  uint32_t at = Align(pe.entriesStart + 16 * n, 8);
  for (const SyntheticItem& item : items) {
    pe.dataStart.push_back(at);
    at = Align(at + item.size, 8);
  }
  pe.resourceVirtualSize = n == 0 ? at : pe.dataStart.back() + items.back().size;
  uint32_t rawSize = Align(pe.resourceVirtualSize, SYN_FILE_ALIGNMENT);
  std::vector<uint8_t> rsrc(rawSize, 0);
  // Root: one id entry, type 256.
  Put16(rsrc, 14, 1);
  Put32(rsrc, 16, 256);
  Put32(rsrc, 20, 0x80000000u | typeDir);
  Put16(rsrc, typeDir + 14, n);
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t lang = langDirs + 24 * i;
    uint32_t entry = pe.entriesStart + 16 * i;
    Put32(rsrc, typeDir + 16 + 8 * i, items[i].id);
    Put32(rsrc, typeDir + 20 + 8 * i, 0x80000000u | lang);
    Put16(rsrc, lang + 14, 1);
    Put32(rsrc, lang + 16, 1033);
    Put32(rsrc, lang + 20, entry);
    Put32(rsrc, entry, SYN_RSRC_VA + pe.dataStart[i]);
    Put32(rsrc, entry + 4, items[i].size);
    for (uint32_t k = 0; k < items[i].size; ++k) {
      rsrc[pe.dataStart[i] + k] = static_cast<uint8_t>(items[i].id + k * 13);
    }
  }
  std::vector<uint8_t>& f = pe.file;
  f.assign(SYN_RSRC_RAW, 0);
  f[0] = 'M';
  f[1] = 'Z';
  Put32(f, 60, SYN_LFANEW);
  uint32_t nt = SYN_LFANEW;
  Put32(f, nt, 0x00004550);
  Put16(f, nt + 4, 0x14C);
  Put16(f, nt + 6, 2);
  Put16(f, nt + 20, 224);
  Put16(f, nt + 24, 0x10B);
  Put32(f, nt + 32, SYN_TEXT_RAW_SIZE + rawSize);
  Put32(f, nt + 56, SYN_SECTION_ALIGNMENT);
  Put32(f, nt + 60, SYN_FILE_ALIGNMENT);
  Put32(f, nt + 80, SYN_RSRC_VA + Align(pe.resourceVirtualSize, SYN_SECTION_ALIGNMENT));
  Put32(f, nt + 84, 0x400);
  Put32(f, nt + 88, 0x12345678);  // a stale checksum
  Put32(f, nt + 116, 16);
  Put32(f, nt + 136, SYN_RSRC_VA);
  Put32(f, nt + 140, pe.resourceVirtualSize);
  uint32_t text = nt + 248;
  Put32(f, text + 8, 0x100);
  Put32(f, text + 12, SYN_TEXT_VA);
  Put32(f, text + 16, 0x200);
  Put32(f, text + 20, SYN_TEXT_RAW);
  uint32_t last = SYN_LAST_SECTION_HEADER;
  Put32(f, last + 8, pe.resourceVirtualSize);
  Put32(f, last + 12, SYN_RSRC_VA);
  Put32(f, last + 16, rawSize);
  Put32(f, last + 20, SYN_RSRC_RAW);
  for (uint32_t i = SYN_TEXT_RAW; i < SYN_RSRC_RAW; ++i) f[i] = 0xC3;
  f.insert(f.end(), rsrc.begin(), rsrc.end());
  return pe;
}

// The file laid out as the loader maps it: headers at 0, each section at its address.
inline std::vector<uint8_t> MapSyntheticPe(const SyntheticPe& pe) {
  std::vector<uint8_t> image(Get32(pe.file, SYN_LFANEW + 80), 0);
  for (uint32_t i = 0; i < 0x400; ++i) image[i] = pe.file[i];
  for (uint32_t i = 0; i < 0x200; ++i) image[SYN_TEXT_VA + i] = pe.file[SYN_TEXT_RAW + i];
  for (uint32_t i = SYN_RSRC_RAW; i < pe.file.size(); ++i) image[SYN_RSRC_VA + i - SYN_RSRC_RAW] = pe.file[i];
  return image;
}
