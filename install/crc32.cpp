#include "install/crc32.h"

namespace {

// Same reflected CRC as the bitwise rule in crc32.h, eight bytes per round.
//
// Table[0][b] is the register after the bitwise rule's eight steps from crc = b. The
// rule is linear in the register (XOR of shifted copies of it and of the polynomial),
// and the upper 24 bits only shift right during one byte's eight steps, so one byte
// turns the register into (crc >> 8) ^ Table[0][(crc ^ byte) & 0xFF]: the classic
// table-driven form, with the bitwise rule's result.
//
// Table[k][b] is Table[0][b] carried on through k more zero bytes. By the same
// linearity, the register after eight bytes is the XOR of one entry per byte: the
// first byte (XORed with the register's low byte) needs Table[7], as seven bytes
// follow it, ..., the eighth needs Table[0]. The bytes are combined into words byte by
// byte, so the result does not depend on the machine's byte order or on alignment.
//
// The tables of the polynomial last asked for, built on first use (one per process in
// the setup, which uses one polynomial).
struct CrcTables {
  uint32_t rows[8][256];
  uint32_t polynomial = 0;
  bool built = false;
};
CrcTables Tables;

void BuildTable(uint32_t polynomial) {
  uint32_t (*Table)[256] = Tables.rows;
  for (uint32_t b = 0; b < 256; ++b) {
    uint32_t crc = b;
    for (int bit = 0; bit < 8; ++bit) {
      // All ones when the bit shifted out is 1: a branch-free conditional XOR.
      uint32_t lowBit = 0u - (crc & 1u);
      crc = (crc >> 1) ^ (polynomial & lowBit);
    }
    Table[0][b] = crc;
  }
  for (uint32_t k = 1; k < 8; ++k) {
    for (uint32_t b = 0; b < 256; ++b) {
      uint32_t previous = Table[k - 1][b];
      Table[k][b] = (previous >> 8) ^ Table[0][previous & 0xFFu];
    }
  }
  Tables.polynomial = polynomial;
  Tables.built = true;
}

// Four bytes as a word, the first one least significant (the register's low byte
// meets the first byte).
inline uint32_t WordAt(const uint8_t* data) {
  return static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
         static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24;
}

}  // namespace

uint32_t Crc32Update(uint32_t polynomial, uint32_t crc, const uint8_t* data, uint32_t count) {
  if (!Tables.built || Tables.polynomial != polynomial) BuildTable(polynomial);
  const uint32_t (*Table)[256] = Tables.rows;
  while (count >= 8) {
    uint32_t first = crc ^ WordAt(data);
    uint32_t second = WordAt(data + 4);
    crc = Table[7][first & 0xFFu] ^ Table[6][(first >> 8) & 0xFFu] ^ Table[5][(first >> 16) & 0xFFu] ^
          Table[4][first >> 24] ^ Table[3][second & 0xFFu] ^ Table[2][(second >> 8) & 0xFFu] ^
          Table[1][(second >> 16) & 0xFFu] ^ Table[0][second >> 24];
    data += 8;
    count -= 8;
  }
  for (; count > 0; --count) crc = (crc >> 8) ^ Table[0][(crc ^ *data++) & 0xFFu];
  return crc;
}

uint32_t Crc32Of(const uint8_t* data, uint32_t count) {
  return ~Crc32Update(CRC32_POLYNOMIAL, CRC32_INITIAL, data, count);
}
