#include "tools/packer/commands.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "install/context_model.h"
#include "install/crc32.h"
#include "install/payload.h"
#include "tools/packer/certificate.h"
#include "tools/packer/edition.h"
#include "tools/packer/header_flags.h"
#include "tools/packer/image_derive.h"
#include "tools/packer/import_check.h"
#include "tools/packer/payload_layout.h"
#include "tools/packer/payload_sources.h"
#include "tools/packer/payload_table.h"
#include "tools/packer/prepare.h"
#include "tools/packer/setup_fix.h"

namespace {

// Lets a caller set the message and return in one statement. The text may be built from error
// itself, as in path + ": " + error, because the joined string exists before the assignment.
bool Fail(std::string& error, const std::string& text) {
  error = text;
  return false;
}

// The bytes are taken as they are, carriage returns included; the parsers have to deal with line
// ends.
bool ReadText(const std::string& path, std::string& text, std::string& error) {
  Bytes bytes;
  if (!ReadWholeFile(path, bytes, error)) return false;
  text.assign(bytes.begin(), bytes.end());
  return true;
}

// Leaves a file that already holds these bytes untouched, so that the build does not
// recompile what depends on it.
bool WriteIfChanged(const std::string& path, const Bytes& bytes, std::string& error) {
  Bytes existing;
  std::string ignored;
  // A file that cannot be read, as on a first build, simply leads to the write. The read's message
  // is dropped, so the caller sees only a message about writing.
  if (ReadWholeFile(path, existing, ignored) && existing == bytes) return true;
  return WriteFileAtomically(path, bytes, error);
}

bool WriteTextIfChanged(const std::string& path, const std::string& text, std::string& error) {
  return WriteIfChanged(path, Bytes(text.begin(), text.end()), error);
}

// A path that the resource compiler can take inside a quoted string.
bool UsablePath(const std::string& path, std::string& error) {
  if (path.find('"') != std::string::npos) return Fail(error, "path contains a quote: " + path);
  return true;
}

// A parse message gets the table's path in front; a read message is passed on as it came.
bool ReadTable(const std::string& path, std::vector<PayloadItem>& items, std::string& error) {
  std::string text;
  if (!ReadText(path, text, error)) return false;
  if (!ParseTable(text, items, error)) return Fail(error, path + ": " + error);
  return true;
}

// One item of the manifest: its stored file is written under the output folder.
struct PreparedItem {
  // Starts as the manifest's row; PrepareItem then fills in the sizes and the CRC and points file
  // at the stored copy.
  PayloadItem item;
  // Held in memory until all items are prepared, so that a bad item stops the command before
  // anything is written.
  Bytes stored;
};

// Reads and codes one source file but writes nothing; Prepare writes the result later. wanted
// stays unchanged, so messages can still name the manifest's file after prepared.item.file has
// been redirected.
bool PrepareItem(const PayloadItem& wanted, const PayloadSource& source, const std::string& outDir,
                 PreparedItem& prepared, std::string& error) {
  Bytes bytes;
  if (!ReadWholeFile(source.path, bytes, error)) {
    return Fail(error, "payload item " + std::to_string(wanted.id) + ": " + error);
  }
  // The checks were made on the size the folder listed.
  if (bytes.size() != source.size) return Fail(error, source.path + " changed while it was read: build again");
  prepared.item = wanted;
  auto start = std::chrono::steady_clock::now();
  if (!StoreItem(bytes, prepared.item.method, prepared.stored, error)) {
    return Fail(error, wanted.file + ": " + error);
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // storedSize describes the coded bytes, while outputSize and crc describe the original ones. The
  // CRC is therefore to be compared with the decoded file, not with the stored file.
  prepared.item.storedSize = static_cast<uint32_t>(prepared.stored.size());
  prepared.item.outputSize = static_cast<uint32_t>(bytes.size());
  prepared.item.crc = Crc32Of(bytes.data(), static_cast<uint32_t>(bytes.size()));
  // From here on the item names its stored file: item 7 with the output folder "out" becomes
  // out/payload/7.bin. The table and the script are formed from this name.
  prepared.item.file = outDir + "/payload/" + std::to_string(wanted.id) + ".bin";
  if (wanted.method == PAYLOAD_METHOD_CODED) {
    std::printf("packer: %s: %u -> %u bytes (method %u) in %.2f s\n", wanted.file.c_str(),
                prepared.item.outputSize, prepared.item.storedSize, prepared.item.method, seconds);
  }
  return UsablePath(prepared.item.file, error);
}

// A path in a depfile (make syntax): spaces and '#' escaped, '$' doubled.
std::string DepfilePath(const std::string& path) {
  std::string escaped;
  for (char c : path) {
    if (c == ' ' || c == '#') escaped += '\\';
    if (c == '$') escaped += '$';
    escaped += c;
  }
  return escaped;
}

// The depfile of a prepare from a publisher's folder: every output depends on the
// manifest, the folder itself (a file added, removed or renamed changes it) and each
// item's file, so that the build prepares again when any of them changes.
std::string FormatDepfile(const std::vector<std::string>& outputs, const std::string& manifest,
                          const std::string& folder, const std::vector<PayloadSource>& sources) {
  // Produces one rule: the outputs separated by spaces, a colon, then one prerequisite on each
  // continued line. The first output gets no space before it because text is still empty.
  std::string text;
  for (const std::string& output : outputs) text += (text.empty() ? "" : " ") + DepfilePath(output);
  text += ":";
  text += " \\\n  " + DepfilePath(manifest);
  text += " \\\n  " + DepfilePath(folder);
  for (const PayloadSource& source : sources) text += " \\\n  " + DepfilePath(source.path);
  return text + "\n";
}

// Works in three stages: parse the manifest and find the sources, code every item in memory, then
// write. wanted, sources and prepared run in parallel, with index i meaning the same item in each.
// The folder kind is passed on to the search and also decides whether a depfile is written.
bool Prepare(const std::string& manifestPath, const std::string& dataDir, SourceFolder kind, const std::string& outDir,
             std::string& error) {
  std::string manifest;
  std::vector<PayloadItem> wanted;
  if (!ReadText(manifestPath, manifest, error)) return false;
  if (!ParseManifest(manifest, wanted, error)) return Fail(error, manifestPath + ": " + error);
  // Every file is found and checked before any is read.
  std::vector<PayloadSource> sources;
  if (!FindPayloadSources(wanted, dataDir, kind, sources, error)) return false;
  std::vector<PreparedItem> prepared(wanted.size());
  for (size_t i = 0; i < wanted.size(); ++i) {
    if (!PrepareItem(wanted[i], sources[i], outDir, prepared[i], error)) return false;
  }
  // Everything is known to be good: write the outputs, the script last.
  std::error_code ignored;
  std::filesystem::create_directories(outDir + "/payload", ignored);  // a failure shows in the writes
  std::vector<PayloadItem> items;
  std::vector<std::string> outputs;
  for (const PreparedItem& p : prepared) {
    if (!WriteIfChanged(p.item.file, p.stored, error)) return false;
    items.push_back(p.item);
    outputs.push_back(p.item.file);
  }
  // A zero-filled file stands where the certificate will go, since the certificate does not exist
  // yet at this stage. RunScript later writes a script from the same table with the real
  // certificate's path in this place.
  std::string placeholder = outDir + "/placeholder.bin";
  std::string table = outDir + "/payload.table", header = outDir + "/payload_crcs.h", script = outDir + "/payload.rc";
  // The depfile lists these four ahead of the item files; it does not list itself.
  outputs.insert(outputs.begin(), {header, script, table, placeholder});
  if (!UsablePath(placeholder, error) || !WriteIfChanged(placeholder, Bytes(PLACEHOLDER_MAX_SIZE, 0), error) ||
      !WriteTextIfChanged(table, FormatTable(items), error) ||
      !WriteTextIfChanged(header, FormatCrcHeader(items), error)) {
    return false;
  }
  // Only the publisher's folder gets a depfile. It is written before the script, so a failure here
  // leaves the earlier script as it was.
  if (kind == SourceFolder::ExactlyTheItems &&
      !WriteTextIfChanged(outDir + "/payload.d", FormatDepfile(outputs, manifestPath, dataDir, sources), error)) {
    return false;
  }
  return WriteTextIfChanged(script, FormatResourceScript(items, placeholder), error);
}

// The manifest's items and the edition (with the agreement) checked against them; the
// default edition when editionPath is empty. Messages name the file at fault.
bool ReadEditionInputs(const std::string& editionPath, const std::string& agreementPath,
                       const std::string& manifestPath, Edition& edition, std::string& manifest,
                       std::string& error) {
  // The items serve only to check the names. manifest is handed back as read, still with the
  // default prefix, because EditionManifest makes the replacement on the text itself.
  std::vector<PayloadItem> items;
  if (!ReadText(manifestPath, manifest, error)) return false;
  if (!ParseManifest(manifest, items, error)) return Fail(error, manifestPath + ": " + error);
  std::vector<std::string> payloadNames;
  for (const PayloadItem& item : items) {
    // The part after the prefix is what an edition keeps: Qa[Atlas-2013].abc gives the payload
    // name .abc. ReadEdition puts the edition's own prefix in front of it to measure path lengths.
    if (item.file.compare(0, std::strlen(DEFAULT_FILE_PREFIX), DEFAULT_FILE_PREFIX) != 0) {
      return Fail(error, manifestPath + ": " + item.file + " does not begin with " + DEFAULT_FILE_PREFIX);
    }
    payloadNames.push_back(item.file.substr(std::strlen(DEFAULT_FILE_PREFIX)));
  }
  // Without an edition file the text stays empty, and ReadEdition then takes the default for every
  // key.
  std::string text;
  if (!editionPath.empty() && !ReadText(editionPath, text, error)) return false;
  if (!ReadEdition(text, payloadNames, edition, error)) {
    return Fail(error, (editionPath.empty() ? "the default edition" : editionPath) + ": " + error);
  }
  Bytes agreement;
  if (!ReadWholeFile(agreementPath, agreement, error)) return false;
  if (!CheckAgreement(agreement, error)) return Fail(error, agreementPath + ": " + error);
  // The resource script names the agreement's file in a quoted string.
  if (agreementPath.find_first_of("\"\\") != std::string::npos) {
    return Fail(error, agreementPath + ": the resource compiler cannot take a path with a quote or a backslash");
  }
  return true;
}

}  // namespace

bool RunEdition(const std::vector<std::string>& values, std::string& error) {
  Edition edition;
  std::string manifest, editionManifest, applicationManifest, editionApplicationManifest;
  if (!ReadEditionInputs(values[0], values[1], values[2], edition, manifest, error) ||
      !EditionManifest(manifest, edition, editionManifest, error) ||
      !ReadText(values[3], applicationManifest, error)) {
    return false;
  }
  if (!EditionApplicationManifest(applicationManifest, edition, editionApplicationManifest, error)) {
    return Fail(error, values[3] + ": " + error);
  }
  const std::string& outDir = values[4];
  const std::string applicationManifestPath = outDir + "/setup.manifest";
  if (!UsablePath(applicationManifestPath, error)) return false;
  std::error_code ignored;
  std::filesystem::create_directories(outDir, ignored);  // a failure shows in the writes
  std::string source = values[0].empty() ? "the default edition (no edition file)" : values[0];
  return WriteTextIfChanged(outDir + "/payload.manifest", editionManifest, error) &&
         WriteTextIfChanged(applicationManifestPath, editionApplicationManifest, error) &&
         WriteTextIfChanged(outDir + "/edition.cmake", FormatEditionCmake(edition), error) &&
         WriteTextIfChanged(outDir + "/edition_values.h",
                            FormatEditionHeader(edition, values[1], applicationManifestPath, source), error);
}

// The manifest is rewritten for the edition and then parsed again, so the folder is compared with
// the names under the edition's own prefix. The default names would fail for any edition that
// changes file_prefix.
bool RunCheckEdition(const std::vector<std::string>& values, std::string& error) {
  Edition edition;
  std::string manifest, editionManifest;
  std::vector<PayloadItem> items;
  std::vector<PayloadSource> sources;
  if (!ReadEditionInputs(values[0], values[1], values[2], edition, manifest, error) ||
      !EditionManifest(manifest, edition, editionManifest, error) ||
      !ParseManifest(editionManifest, items, error) ||
      !FindPayloadSources(items, values[3], SourceFolder::ExactlyTheItems, sources, error)) {
    return false;
  }
  // A 64-bit sum, so that files adding up to more than 4 GB do not wrap.
  uint64_t total = 0;
  for (const PayloadSource& source : sources) total += source.size;
  std::printf("packer: %s holds the %zu files of \"%s\" (%llu bytes); its agreement is %s\n", values[3].c_str(),
              sources.size(), edition.fullTitle.c_str(), static_cast<unsigned long long>(total), values[1].c_str());
  return true;
}

// The build's data folder may hold other files, so only the manifest's items are looked for and no
// depfile is written.
bool RunPrepare(const std::vector<std::string>& values, std::string& error) {
  return Prepare(values[0], values[1], SourceFolder::ItemsAmongOthers, values[2], error);
}

// A publisher's folder must match the manifest exactly; this kind also makes Prepare write
// payload.d.
bool RunPreparePublication(const std::vector<std::string>& values, std::string& error) {
  return Prepare(values[0], values[1], SourceFolder::ExactlyTheItems, values[2], error);
}

// Makes the same search as RunPreparePublication but codes nothing, so a fault that shows only
// when an item is read or coded is not found here. The total comes from the sizes in sources.
bool RunCheckPublication(const std::vector<std::string>& values, std::string& error) {
  std::string manifest;
  std::vector<PayloadItem> items;
  std::vector<PayloadSource> sources;
  if (!ReadText(values[0], manifest, error)) return false;
  if (!ParseManifest(manifest, items, error)) return Fail(error, values[0] + ": " + error);
  if (!FindPayloadSources(items, values[1], SourceFolder::ExactlyTheItems, sources, error)) return false;
  uint64_t total = 0;
  for (const PayloadSource& source : sources) total += source.size;
  std::printf("packer: %s holds the publication's %zu files (%llu bytes)\n", values[1].c_str(), sources.size(),
              static_cast<unsigned long long>(total));
  return true;
}

// The certificate is read only to prove that it can be; its bytes go unused, as the script refers
// to the file by path. The items come from the table that Prepare wrote, so they already name the
// stored files.
bool RunScript(const std::vector<std::string>& values, std::string& error) {
  std::vector<PayloadItem> items;
  Bytes certificate;
  if (!ReadTable(values[0], items, error) || !ReadWholeFile(values[1], certificate, error) ||
      !UsablePath(values[1], error)) {
    return false;
  }
  return WriteTextIfChanged(values[2], FormatResourceScript(items, values[1]), error);
}

// The table supplies the items and the linked setup the bytes. The fixed setup is built in a
// separate buffer, so the linked file stays as it was unless both paths are the same.
bool RunFix(const std::vector<std::string>& values, std::string& error) {
  std::vector<PayloadItem> items;
  Bytes linked, setup;
  if (!ReadTable(values[0], items, error) || !ReadWholeFile(values[1], linked, error)) return false;
  if (!FixSetup(linked, items, setup, error)) return Fail(error, values[1] + ": " + error);
  return WriteFileAtomically(values[2], setup, error);
}

// Uses the same DeriveImage as RunCheck, so the image written here is formed in the same way as
// the one that RunCheck compares.
bool RunDerive(const std::vector<std::string>& values, std::string& error) {
  Bytes setup, image;
  if (!ReadWholeFile(values[0], setup, error)) return false;
  if (!DeriveImage(setup, image, error)) return Fail(error, values[0] + ": " + error);
  return WriteFileAtomically(values[1], image, error);
}

// The output is the whole table, header and padding included, ready to be named as the certificate
// file in RunScript.
bool RunExtractCertificate(const std::vector<std::string>& values, std::string& error) {
  Bytes image, record;
  if (!ReadWholeFile(values[0], image, error)) return false;
  if (!ExtractCertificate(image, record, error)) return Fail(error, values[0] + ": " + error);
  return WriteFileAtomically(values[1], record, error);
}

bool RunCheckImports(const std::vector<std::string>& values, std::string& error) {
  Bytes file;
  std::vector<std::string> names;
  if (!ReadWholeFile(values[0], file, error)) return false;
  if (!CheckImportedLibraries(file, names, error)) return Fail(error, values[0] + ": " + error);
  std::string list;
  for (const std::string& name : names) list += (list.empty() ? "" : ", ") + name;
  size_t functions = 0;
  if (!CheckImportedFunctions(file, functions, error)) return Fail(error, values[0] + ": " + error);
  std::printf("packer: %s imports only libraries that Windows maps itself: %s\n", values[0].c_str(), list.c_str());
  std::printf("packer: %s imports %zu functions, all exported by Windows 2000\n", values[0].c_str(), functions);
  return true;
}

bool RunCheckFlags(const std::vector<std::string>& values, std::string& error) {
  Bytes file;
  if (!ReadWholeFile(values[0], file, error)) return false;
  if (!CheckHeaderFlags(file, error)) return Fail(error, values[0] + ": " + error);
  std::printf("packer: %s keeps its relocations before its resources and is DYNAMIC_BASE and TERMINAL_SERVER_AWARE\n",
              values[0].c_str());
  return true;
}

// Derives the image again from the final setup and compares it byte for byte with the signed one,
// which shows that the setup reproduces exactly what was signed.
bool RunCheck(const std::vector<std::string>& values, std::string& error) {
  Bytes setup, image, signedImage;
  if (!ReadWholeFile(values[0], setup, error) || !ReadWholeFile(values[1], signedImage, error)) return false;
  if (!DeriveImage(setup, image, error)) return Fail(error, values[0] + ": " + error);
  // The shared length is compared first, so the first differing byte is reported even when the
  // sizes differ too. The size message appears only when one image is the beginning of the other.
  size_t common = std::min(image.size(), signedImage.size());
  for (size_t i = 0; i < common; ++i) {
    if (image[i] != signedImage[i]) {
      return Fail(error, "the derived image differs from the signed image at byte " + std::to_string(i));
    }
  }
  if (image.size() != signedImage.size()) {
    return Fail(error, "the derived image has " + std::to_string(image.size()) + " bytes, the signed image " +
                           std::to_string(signedImage.size()));
  }
  std::printf("packer: the image derived from %s equals %s (%zu bytes)\n", values[0].c_str(), values[1].c_str(),
              image.size());
  return true;
}

bool RunEncode(const std::vector<std::string>& values, std::string& error) {
  Bytes input, item;
  if (!ReadWholeFile(values[0], input, error)) return false;
  // The size is tested before the cast, which would otherwise cut a file of 4 GB or more down to
  // its low 32 bits.
  if (input.size() > 0xFFFFFFFFu || !EncodeMethod3(input.data(), static_cast<uint32_t>(input.size()), &item)) {
    return Fail(error, values[0] + ": cannot be coded with method 3");
  }
  // The slack is added after coding and is zero-filled, so the item is longer than its code
  // stream.
  item.resize(item.size() + PAYLOAD_TAIL_SLACK, 0);
  return WriteFileAtomically(values[1], item, error);
}

bool RunLayout(const std::string& path, std::string& error) {
  Bytes file;
  PayloadLayout layout;
  if (!ReadWholeFile(path, file, error)) return false;
  // The result is kept instead of returned at once, so that the layout is printed even for a file
  // that fails; the command still returns the failure afterwards.
  bool ok = ReadPayloadLayout(file, layout, error);
  std::printf("%s: %zu bytes; last section at file offset %u, %u bytes raw, %u virtual\n", path.c_str(), file.size(),
              layout.section.pointerToRawData, layout.section.sizeOfRawData, layout.section.virtualSize);
  for (const PayloadEntry& entry : layout.entries) {
    // The method is carried in the entry's code page field, which is why codePage is printed under
    // that name.
    std::printf("  %u: data at %u, %u bytes, method %u\n", entry.id, entry.dataOffset, entry.size, entry.codePage);
  }
  return ok;
}
