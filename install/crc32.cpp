#include "install/crc32.h"

uint32_t Crc32Update(uint32_t polynomial, uint32_t crc, const uint8_t* data, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) {
    crc ^= data[i];
    for (int bit = 0; bit < 8; ++bit) {
      // All ones when the bit shifted out is 1: a branch-free conditional XOR.
      uint32_t lowBit = 0u - (crc & 1u);
      crc = (crc >> 1) ^ (polynomial & lowBit);
    }
  }
  return crc;
}

uint32_t Crc32Of(const uint8_t* data, uint32_t count) {
  return ~Crc32Update(CRC32_POLYNOMIAL, CRC32_INITIAL, data, count);
}
