#include <gtest/gtest.h>

#include <cstring>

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

}  // namespace
