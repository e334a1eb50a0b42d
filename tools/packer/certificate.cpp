/*
 * Copies the certificate table out of a signed PE image once the placement, length and type tests
 * have all passed, leaving the output untouched on failure.
 */
#include "tools/packer/certificate.h"

bool ExtractCertificate(const Bytes& signedImage, Bytes& record, std::string& error) {
  PeHeaders headers;
  if (!ReadPeHeaders(signedImage, headers, error)) return false;
  uint64_t offset = headers.certificateOffset;
  uint64_t size = headers.certificateSize;
  if (offset == 0 || size == 0) {
    error = "the image has no certificate table";
    return false;
  }
  if (offset % 8 != 0 || offset + size != signedImage.size()) {
    error = "the certificate table is not an 8-aligned block at the end of the file";
    return false;
  }
  uint32_t length = 0;
  uint16_t revision = 0, type = 0;
  Read32(signedImage, offset, length);
  Read16(signedImage, offset + 4, revision);
  Read16(signedImage, offset + 6, type);
  // The length rounded up to a multiple of 8 must equal the table's size: a length of 1001 needs a
  // table of 1008, so a second record is refused.
  if (size < WIN_CERTIFICATE_HEADER_SIZE || length <= WIN_CERTIFICATE_HEADER_SIZE || length > size ||
      (uint64_t{length} + 7) / 8 * 8 != size) {
    error = "the certificate table does not hold exactly one record";
    return false;
  }
  if (revision != WIN_CERT_REVISION_2_0 || type != WIN_CERT_TYPE_PKCS_SIGNED_DATA) {
    error = "the certificate record is not a revision 2.0 PKCS#7 signature";
    return false;
  }
  // The copy keeps the 8-byte header and the padding.
  record.assign(signedImage.begin() + static_cast<long>(offset), signedImage.end());
  return true;
}
