// Generator of the sample publication's data files and icons (host tool).
//
//   datagen data <folder>    writes the seven data files "Qa[Atlas-2013]1.dat" ... "6.dat"
//                            and the index "Qa[Atlas-2013]0.dat"
//   datagen icons <folder>   writes "atlas.ico" and "atlas-uninstall.ico" (32x32, 32 bpp)
//   datagen program <out> <size> <program> <code>...
//                            writes a program of exactly <size> bytes for the install
//                            benchmark: the runnable <program> (the sample's own), then as
//                            an overlay the bytes of the <code> files (built executables:
//                            machine code, import tables, resources), taken in turn and
//                            again from the first when they run out, cut at <size>. The
//                            loader ignores an overlay, so the result still runs.
//
// The output is the same on every run and every machine: the text comes from a fixed
// pseudo-random sequence over a fixed syllable table, and each file is cut to the size
// that the installation has to carry.
//
// A volume file ("1.dat" to "6.dat"), in file order:
//   header lines  "QUILLMARK ATLAS DATA FILE n OF 6", the volume's range, the format line
//   entries       "@ <number> <heading>", "Region: ...", text lines, "See also: ...",
//                 each entry followed by an empty line
//   trailer       "END OF VOLUME n" padded with '.' to the exact size, ending in CR LF
// The index ("0.dat"): a header, then one line per entry of every volume,
//   "<heading> TAB <volume> TAB <byte offset of the entry's '@' line>", then the trailer.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char FILE_PREFIX[] = "Qa[Atlas-2013]";
constexpr int VOLUME_COUNT = 6;

// Sizes of the installed data files, in bytes: volumes 1 to 6, then the index.
constexpr uint32_t VOLUME_SIZES[VOLUME_COUNT] = {1064268, 913744, 981456, 645898, 868010, 150155};
constexpr uint32_t INDEX_SIZE = 241813;

// Room kept at the end of each file for the trailer line.
constexpr size_t TRAILER_ROOM = 160;

const char* const SYLLABLES[] = {
    "ar", "bel", "cor", "dun", "el", "fen", "gar", "hal", "is", "jor", "kel", "lun",
    "mar", "nor", "os", "pel", "quin", "ros", "sar", "tel", "ul", "vor", "wen", "yr",
    "an", "bre", "ca", "do", "en", "fa", "gi", "ho", "im", "la", "me", "ni",
};
const char* const REGIONS[] = {
    "Northern Marches", "Coastal Lowlands", "High Plateau", "River Delta", "Eastern Hills",
    "Inner Basin", "Western Isles", "Southern Steppe",
};
const char* const KINDS[] = {
    "Basin", "Ridge", "Harbour", "Valley", "Plain", "Lake", "Cape", "Forest", "Pass", "Bay",
};
const char* const COMMON_WORDS[] = {
    "the", "of", "and", "a", "in", "to", "is", "by", "with", "from", "its", "which",
    "river", "town", "settlement", "coast", "survey", "trade", "road", "population",
    "climate", "mountain", "northern", "southern", "ancient", "market", "route",
    "harbour", "district", "plateau", "valley", "records", "early", "border", "forest",
};

// A fixed pseudo-random sequence (xorshift32); the seed fixes the output.
struct Sequence {
  uint32_t state;
  uint32_t Next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  }
  uint32_t Below(uint32_t n) { return Next() % n; }
};

template <size_t N>
const char* Pick(Sequence& seq, const char* const (&table)[N]) {
  return table[seq.Below(N)];
}

std::string MakeName(Sequence& seq, bool capital) {
  std::string name;
  int parts = 2 + static_cast<int>(seq.Below(2));
  for (int i = 0; i < parts; ++i) name += Pick(seq, SYLLABLES);
  if (capital) name[0] = static_cast<char>(name[0] - 'a' + 'A');
  return name;
}

// One paragraph of text lines of at most about 72 characters, each ending in CR LF.
void AppendParagraph(Sequence& seq, std::string& out) {
  int words = 25 + static_cast<int>(seq.Below(60));
  size_t lineStart = out.size();
  bool sentenceStart = true;
  for (int i = 0; i < words; ++i) {
    std::string word = seq.Below(4) == 0 ? MakeName(seq, true) : std::string(Pick(seq, COMMON_WORDS));
    if (sentenceStart) word[0] = static_cast<char>(word[0] >= 'a' ? word[0] - 'a' + 'A' : word[0]);
    sentenceStart = false;
    if (out.size() - lineStart + word.size() > 72) {
      out += "\r\n";
      lineStart = out.size();
    } else if (out.size() != lineStart) {
      out += ' ';
    }
    out += word;
    if (seq.Below(9) == 0 || i == words - 1) {
      out += '.';
      sentenceStart = true;
    }
  }
  out += "\r\n";
}

struct IndexEntry {
  std::string heading;
  int volume;
  uint32_t offset;
};

// Ends text at exactly size bytes: a trailer line padded with dots, then CR LF.
bool FinishAtSize(std::string& text, const std::string& trailer, uint32_t size) {
  if (text.size() + trailer.size() + 2 > size) return false;
  text += trailer;
  text.append(size - text.size() - 2, '.');
  text += "\r\n";
  return text.size() == size;
}

bool MakeVolume(int volume, uint32_t& entryNumber, std::vector<IndexEntry>& index, std::string& text) {
  Sequence seq{0x9E3779B9u * static_cast<uint32_t>(volume) + 0x7F4A7C15u};
  char line[160];
  std::snprintf(line, sizeof line,
                "QUILLMARK ATLAS DATA FILE %d OF %d\r\nVolume %d of the reference database\r\n"
                "Format: entries separated by empty lines; '@' starts an entry\r\n\r\n",
                volume, VOLUME_COUNT, volume);
  text = line;
  uint32_t size = VOLUME_SIZES[volume - 1];
  while (text.size() + 1200 + TRAILER_ROOM < size) {
    std::string heading = MakeName(seq, true) + " " + Pick(seq, KINDS);
    index.push_back({heading, volume, static_cast<uint32_t>(text.size())});
    std::snprintf(line, sizeof line, "@ %06u %s\r\n", ++entryNumber, heading.c_str());
    text += line;
    std::snprintf(line, sizeof line, "Region: %s. Coordinates %u.%02u N %u.%02u E.\r\n",
                  Pick(seq, REGIONS), seq.Below(70), seq.Below(100), seq.Below(180), seq.Below(100));
    text += line;
    int paragraphs = 1 + static_cast<int>(seq.Below(3));
    for (int p = 0; p < paragraphs; ++p) AppendParagraph(seq, text);
    text += "See also: " + MakeName(seq, true) + " " + Pick(seq, KINDS) + "\r\n\r\n";
  }
  std::snprintf(line, sizeof line, "END OF VOLUME %d ", volume);
  return FinishAtSize(text, line, size);
}

bool MakeIndex(const std::vector<IndexEntry>& index, std::string& text) {
  text = "QUILLMARK ATLAS INDEX\r\nFormat: heading TAB volume TAB byte offset\r\n\r\n";
  char line[160];
  for (const IndexEntry& entry : index) {
    std::snprintf(line, sizeof line, "%s\t%d\t%u\r\n", entry.heading.c_str(), entry.volume, entry.offset);
    if (text.size() + std::strlen(line) + TRAILER_ROOM > INDEX_SIZE) break;
    text += line;
  }
  return FinishAtSize(text, "END OF INDEX ", INDEX_SIZE);
}

// Writes the file through a temporary name, so that a failed run leaves no partial file.
bool WriteFileAtomically(const std::string& path, const void* data, size_t size) {
  std::string temp = path + ".tmp";
  FILE* file = std::fopen(temp.c_str(), "wb");
  if (!file) return false;
  bool ok = std::fwrite(data, 1, size, file) == size;
  ok = (std::fclose(file) == 0) && ok;
  if (ok) ok = std::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) std::remove(temp.c_str());
  return ok;
}

bool WriteText(const std::string& folder, const char* suffix, const std::string& text) {
  std::string path = folder + "/" + FILE_PREFIX + suffix;
  if (WriteFileAtomically(path, text.data(), text.size())) return true;
  std::fprintf(stderr, "datagen: cannot write %s\n", path.c_str());
  return false;
}

int WriteData(const std::string& folder) {
  std::vector<IndexEntry> index;
  uint32_t entryNumber = 0;
  std::string text;
  for (int volume = 1; volume <= VOLUME_COUNT; ++volume) {
    if (!MakeVolume(volume, entryNumber, index, text)) {
      std::fprintf(stderr, "datagen: volume %d does not fit its size\n", volume);
      return 1;
    }
    char suffix[8];
    std::snprintf(suffix, sizeof suffix, "%d.dat", volume);
    if (!WriteText(folder, suffix, text)) return 1;
  }
  if (!MakeIndex(index, text)) {
    std::fprintf(stderr, "datagen: the index does not fit its size\n");
    return 1;
  }
  return WriteText(folder, "0.dat", text) ? 0 : 1;
}

// ICO file, one 32x32 image of 32 bits per pixel:
//   ICONDIR (6 bytes) | ICONDIRENTRY (16) | BITMAPINFOHEADER (40, height doubled)
//   | XOR pixels, bottom row first (32*32*4) | AND mask rows (32*4, all 0: opaque)
constexpr int ICON_SIDE = 32;
constexpr uint32_t ICON_PIXELS_BYTES = ICON_SIDE * ICON_SIDE * 4;
constexpr uint32_t ICON_MASK_BYTES = ICON_SIDE * 4;
constexpr uint32_t ICON_IMAGE_BYTES = 40 + ICON_PIXELS_BYTES + ICON_MASK_BYTES;

void Put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

// A globe-like disc in the given colour; the uninstall icon adds a diagonal bar.
std::vector<uint8_t> MakeIcon(uint32_t rgb, bool bar) {
  std::vector<uint8_t> out;
  Put16(out, 0);  // idReserved
  Put16(out, 1);  // idType: icon
  Put16(out, 1);  // idCount
  out.push_back(ICON_SIDE);
  out.push_back(ICON_SIDE);
  out.push_back(0);   // bColorCount
  out.push_back(0);   // bReserved
  Put16(out, 1);      // wPlanes
  Put16(out, 32);     // wBitCount
  Put32(out, ICON_IMAGE_BYTES);
  Put32(out, 6 + 16);  // dwImageOffset
  Put32(out, 40);                // biSize
  Put32(out, ICON_SIDE);         // biWidth
  Put32(out, ICON_SIDE * 2);     // biHeight: XOR and AND parts
  Put16(out, 1);                 // biPlanes
  Put16(out, 32);                // biBitCount
  Put32(out, 0);                 // biCompression: BI_RGB
  Put32(out, ICON_PIXELS_BYTES + ICON_MASK_BYTES);
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, 0);
  Put32(out, 0);
  for (int y = 0; y < ICON_SIDE; ++y) {
    for (int x = 0; x < ICON_SIDE; ++x) {
      int dx = 2 * x - (ICON_SIDE - 1), dy = 2 * y - (ICON_SIDE - 1);
      bool inside = dx * dx + dy * dy <= (ICON_SIDE - 2) * (ICON_SIDE - 2);
      bool meridian = inside && (x == ICON_SIDE / 2 || y == ICON_SIDE / 2);
      bool onBar = bar && (x - y >= -2 && x - y <= 2);
      uint32_t pixel = 0;  // transparent
      if (onBar) pixel = 0xFFC00000;
      else if (meridian) pixel = 0xFFFFFFFF;
      else if (inside) pixel = 0xFF000000 | rgb;
      Put32(out, pixel);  // B G R A, little-endian
    }
  }
  out.insert(out.end(), ICON_MASK_BYTES, 0);
  return out;
}

int WriteIcons(const std::string& folder) {
  const struct {
    const char* name;
    uint32_t rgb;
    bool bar;
  } icons[] = {{"atlas.ico", 0x2060C0, false}, {"atlas-uninstall.ico", 0x608020, true}};
  for (const auto& icon : icons) {
    std::vector<uint8_t> bytes = MakeIcon(icon.rgb, icon.bar);
    std::string path = folder + "/" + icon.name;
    if (!WriteFileAtomically(path, bytes.data(), bytes.size())) {
      std::fprintf(stderr, "datagen: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* out) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return false;
  uint8_t buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out->insert(out->end(), buffer, buffer + n);
  bool ok = std::ferror(f) == 0;
  std::fclose(f);
  return ok;
}

int WriteProgram(int argc, char** argv) {
  const std::string out = argv[2];
  char* end = nullptr;
  unsigned long size = std::strtoul(argv[3], &end, 10);
  if (end == argv[3] || *end != 0 || size == 0 || size > 0x7FFFFFFFul) {
    std::fprintf(stderr, "datagen: bad program size %s\n", argv[3]);
    return 2;
  }
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(argv[4], &bytes) || bytes.empty()) {
    std::fprintf(stderr, "datagen: cannot read %s\n", argv[4]);
    return 1;
  }
  std::vector<std::vector<uint8_t>> code(static_cast<size_t>(argc - 5));
  for (int i = 5; i < argc; ++i) {
    if (!ReadWholeFile(argv[i], &code[static_cast<size_t>(i - 5)]) || code[static_cast<size_t>(i - 5)].empty()) {
      std::fprintf(stderr, "datagen: cannot read %s\n", argv[i]);
      return 1;
    }
  }
  for (size_t k = 0; bytes.size() < size; k = (k + 1) % code.size()) {
    size_t take = std::min(code[k].size(), size - bytes.size());
    bytes.insert(bytes.end(), code[k].begin(), code[k].begin() + static_cast<std::ptrdiff_t>(take));
  }
  bytes.resize(size);
  if (!WriteFileAtomically(out, bytes.data(), bytes.size())) {
    std::fprintf(stderr, "datagen: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 6 && std::strcmp(argv[1], "program") == 0) return WriteProgram(argc, argv);
  if (argc == 3 && std::strcmp(argv[1], "data") == 0) return WriteData(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "icons") == 0) return WriteIcons(argv[2]);
  std::fprintf(stderr,
               "usage: datagen data <folder>    write the publication's seven data files\n"
               "       datagen icons <folder>   write the publication's two icons\n"
               "       datagen program <out> <size> <program> <code>...\n"
               "                                write a program of <size> bytes: <program>, then the\n"
               "                                <code> files' bytes as an overlay (install benchmark)\n");
  return 2;
}
