#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "install/crc32.h"

namespace {

struct CrcCase {
  const char* text;
  uint32_t polynomial;
  uint32_t expected;  // complemented result from the all-ones start
};

// Published check values: the standard CRC-32 and, to show that the polynomial is an
// argument, the Castagnoli variant.
const CrcCase CRC_CASES[] = {
    {"", CRC32_POLYNOMIAL, 0x00000000u},
    {"a", CRC32_POLYNOMIAL, 0xE8B7BE43u},
    {"123456789", CRC32_POLYNOMIAL, 0xCBF43926u},
    {"The quick brown fox jumps over the lazy dog", CRC32_POLYNOMIAL, 0x414FA339u},
    {"123456789", 0x82F63B78u, 0xE3069283u},
};

TEST(Crc32, KnownCheckValues) {
  for (const CrcCase& c : CRC_CASES) {
    const uint8_t* data = reinterpret_cast<const uint8_t*>(c.text);
    uint32_t count = static_cast<uint32_t>(std::strlen(c.text));
    EXPECT_EQ(~Crc32Update(c.polynomial, CRC32_INITIAL, data, count), c.expected) << c.text;
  }
  EXPECT_EQ(Crc32Of(reinterpret_cast<const uint8_t*>("123456789"), 9), 0xCBF43926u);
}

TEST(Crc32, ChunkedUpdateEqualsWholeBuffer) {
  // The install sequence feeds the register chunk by chunk.
  uint8_t data[1000];
  for (int i = 0; i < 1000; ++i) data[i] = static_cast<uint8_t>(i * 31 + 7);
  uint32_t crc = CRC32_INITIAL;
  crc = Crc32Update(CRC32_POLYNOMIAL, crc, data, 1);
  crc = Crc32Update(CRC32_POLYNOMIAL, crc, data + 1, 0);
  crc = Crc32Update(CRC32_POLYNOMIAL, crc, data + 1, 600);
  crc = Crc32Update(CRC32_POLYNOMIAL, crc, data + 601, 399);
  EXPECT_EQ(~crc, Crc32Of(data, 1000));
}

// The bitwise rule, one bit per step: the definition the table-driven code must match.
uint32_t BitwiseCrc(uint32_t polynomial, uint32_t crc, const uint8_t* data, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1u) ? (crc >> 1) ^ polynomial : crc >> 1;
  }
  return crc;
}

TEST(Crc32, EqualsTheBitwiseRuleForAnyPolynomialLengthAndStart) {
  std::vector<uint8_t> data(70000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
  struct Slice {
    uint32_t start;  // odd starts leave the buffer unaligned
    uint32_t count;
  };
  const Slice slices[] = {{0, 0}, {0, 1}, {0, 7}, {0, 8}, {0, 9}, {1, 7}, {3, 9}, {2, 16}, {1, 17}, {5, 4096}, {0, 65536}, {7, 69993}};
  // The standard, Castagnoli and Koopman polynomials, a sparse one and the top bit
  // alone; taken in turn, so that the table is rebuilt between them and back again.
  const uint32_t polynomials[] = {CRC32_POLYNOMIAL, 0x82F63B78u, 0xEB31D82Eu, 0x00000001u, 0x80000000u, CRC32_POLYNOMIAL};
  const uint32_t starts[] = {CRC32_INITIAL, 0u, 0x12345678u};
  for (uint32_t polynomial : polynomials) {
    for (const Slice& s : slices) {
      for (uint32_t crc : starts) {
        const uint8_t* bytes = data.data() + s.start;
        EXPECT_EQ(Crc32Update(polynomial, crc, bytes, s.count), BitwiseCrc(polynomial, crc, bytes, s.count))
            << std::hex << "polynomial " << polynomial << " start " << crc << std::dec << " at " << s.start
            << " count " << s.count;
      }
    }
  }
  EXPECT_EQ(~BitwiseCrc(CRC32_POLYNOMIAL, CRC32_INITIAL, reinterpret_cast<const uint8_t*>("123456789"), 9),
            0xCBF43926u);
}

}  // namespace
