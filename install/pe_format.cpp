/*
 * Computes the PE CheckSum value in two steps, so a file can be summed piece by piece.
 */
#include "install/pe_format.h"

void AddImageChecksum(ImageChecksumState* state, const uint8_t* chunk, uint32_t n) {
  uint32_t sum = state->sum;
  uint32_t i = 0;
  for (; i + 1 < n; i += 2) {
    sum += static_cast<uint32_t>(chunk[i] | (chunk[i + 1] << 8));
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  if (i < n) {
    sum += chunk[i];
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  state->sum = sum;
}

uint32_t FinishImageChecksum(const ImageChecksumState& state, uint32_t imageLength) {
  // The last fold can leave 0x10000; this one turns it into 1.
  uint32_t sum = (state.sum & 0xFFFF) + (state.sum >> 16);
  return (sum & 0xFFFF) + imageLength;
}
