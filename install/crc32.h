// CRC-32 for the read-back check of installed files: table-driven, eight bytes per
// round (slicing by eight), with tables built on first use for the polynomial the
// caller passes.
#pragma once
#include <cstdint>

// The reflected polynomial of the standard CRC-32 (ISO 3309, ITU-T V.42; the checksum
// of ZIP, gzip and PNG). The only one the program passes.
constexpr uint32_t CRC32_POLYNOMIAL = 0xEDB88320u;
constexpr uint32_t CRC32_INITIAL = 0xFFFFFFFFu;

// Runs count bytes through the register, with the result of the bitwise rule: for each
// byte crc ^= byte, then eight times crc = (crc >> 1) ^ (polynomial if the bit shifted
// out was 1). Returns the new register; the caller starts from CRC32_INITIAL and
// complements at the end. The tables (8 KB) live in static storage and are rebuilt
// whenever a different polynomial is passed (no heap; not for concurrent use from two
// threads).
uint32_t Crc32Update(uint32_t polynomial, uint32_t crc, const uint8_t* data, uint32_t count);

// The standard CRC-32 of a whole buffer (initial value all ones, final complement).
uint32_t Crc32Of(const uint8_t* data, uint32_t count);
