/*
 * Reads and writes the line-based text forms of the payload item list: the manifest, and the table
 * that adds sizes and a CRC. Both parsers hand a row function to ForEachLine, which splits each
 * row with NextField, takes the remainder as the file name and converts the numbers with
 * ParseNumber. The items collected so far determine the next id allowed, so rows must be added in
 * order. FormatTable writes the form that ParseTable reads, and the two must change together.
 */
#include "tools/packer/payload_table.h"

#include <cstdio>
#include <cstdlib>

namespace {

// The line number counts from 1 and includes blank and comment lines, so it matches what an editor
// shows.
bool Fail(std::string& error, int line, const std::string& text) {
  error = "line " + std::to_string(line) + ": " + text;
  return false;
}

// Splits off the next space-separated field of 'rest'.
bool NextField(std::string& rest, std::string& field) {
  size_t start = rest.find_first_not_of(" \t");
  if (start == std::string::npos) return false;
  size_t end = rest.find_first_of(" \t", start);
  if (end == std::string::npos) end = rest.size();
  field = rest.substr(start, end - start);
  rest = rest.substr(end);
  return true;
}

// Base 0 accepts decimal, 0x hexadecimal and, after a leading 0, octal: "010" is 8. Trailing
// characters are refused. A minus sign needs its own test because strtoull negates in 64 bits,
// which would turn "-0xFFFFFFFFFFFFFFFF" into 1.
bool ParseNumber(const std::string& field, uint32_t& value) {
  if (field.empty()) return false;
  char* end = nullptr;
  unsigned long long number = std::strtoull(field.c_str(), &end, 0);
  if (*end != '\0' || number > 0xFFFFFFFFull || field[0] == '-') return false;
  value = static_cast<uint32_t>(number);
  return true;
}

// Keeps inner spaces, so a file name may contain them; this is why the name is the last field of a
// row.
std::string RestOfLine(const std::string& rest) {
  size_t start = rest.find_first_not_of(" \t");
  if (start == std::string::npos) return "";
  size_t end = rest.find_last_not_of(" \t\r");
  return rest.substr(start, end - start + 1);
}

// Calls 'row' for each line that is not empty and not a comment.
template <typename Row>
bool ForEachLine(const std::string& text, Row row) {
  size_t pos = 0;
  int number = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    ++number;
    size_t first = line.find_first_not_of(" \t\r");
    // Only a '#' that is the first visible character starts a comment; later in a row it is part
    // of a field.
    if (first == std::string::npos || line[first] == '#') continue;
    if (!row(line, number)) return false;
  }
  return true;
}

// Must run before the item is added, since the count of earlier items gives the expected id: the
// third row needs FIRST_ITEM_RESOURCE_ID + 2. Gaps and duplicates both fail.
bool CheckIdOrder(const std::vector<PayloadItem>& items, uint32_t id, int line, std::string& error) {
  uint32_t expected = FIRST_ITEM_RESOURCE_ID + static_cast<uint32_t>(items.size());
  if (id != expected) {
    return Fail(error, line, "resource id " + std::to_string(id) + " out of order (expected " +
                                 std::to_string(expected) + ")");
  }
  return true;
}

}  // namespace

bool ParseManifest(const std::string& text, std::vector<PayloadItem>& items, std::string& error) {
  items.clear();
  bool ok = ForEachLine(text, [&](std::string rest, int line) {
    PayloadItem item{};
    std::string id, method;
    if (!NextField(rest, id) || !NextField(rest, method) || !NextField(rest, item.crcMacro)) {
      return Fail(error, line, "expected: <id> <method> <CRC macro> <file>");
    }
    item.file = RestOfLine(rest);
    if (item.file.empty()) return Fail(error, line, "expected: <id> <method> <CRC macro> <file>");
    if (!ParseNumber(id, item.id)) return Fail(error, line, "bad resource id '" + id + "'");
    if (!ParseNumber(method, item.method) || (item.method != PAYLOAD_METHOD_MAPPED && item.method != PAYLOAD_METHOD_CODED)) {
      return Fail(error, line, "method must be 0 (stored) or 3 (coded), not '" + method + "'");
    }
    if (!CheckIdOrder(items, item.id, line, error)) return false;
    items.push_back(item);
    return true;
  });
  // A text of only comments passes the loop without an error, so emptiness is tested separately.
  if (ok && items.empty()) {
    error = "the manifest lists no items";
    return false;
  }
  return ok;
}

// The five numeric fields are split off first and converted together, so a bad number is reported
// for the row and not by field.
bool ParseTable(const std::string& text, std::vector<PayloadItem>& items, std::string& error) {
  items.clear();
  bool ok = ForEachLine(text, [&](std::string rest, int line) {
    PayloadItem item{};
    std::string fields[5];
    for (std::string& field : fields) {
      if (!NextField(rest, field)) return Fail(error, line, "payload table row cut short");
    }
    if (!NextField(rest, item.crcMacro)) return Fail(error, line, "payload table row cut short");
    item.file = RestOfLine(rest);
    if (!ParseNumber(fields[0], item.id) || !ParseNumber(fields[1], item.method) ||
        !ParseNumber(fields[2], item.storedSize) || !ParseNumber(fields[3], item.outputSize) ||
        !ParseNumber(fields[4], item.crc) || item.file.empty()) {
      return Fail(error, line, "bad payload table row");
    }
    if (!CheckIdOrder(items, item.id, line, error)) return false;
    items.push_back(item);
    return true;
  });
  if (ok && items.empty()) {
    error = "the payload table lists no items";
    return false;
  }
  return ok;
}

// The heading starts with '#', so ParseTable skips it.
std::string FormatTable(const std::vector<PayloadItem>& items) {
  std::string text = "# id method stored-size output-size crc32 crc-macro stored-file\n";
  for (const PayloadItem& item : items) {
    // Four numbers of up to 10 digits, the 10-character CRC and five spaces take at most 55
    // characters. The macro and file name have no fixed limit and are appended outside the buffer.
    char line[96];
    std::snprintf(line, sizeof line, "%u %u %u %u 0x%08X ", item.id, item.method, item.storedSize,
                  item.outputSize, item.crc);
    text += line + item.crcMacro + " " + item.file + "\n";
  }
  return text;
}
