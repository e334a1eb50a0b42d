// The packer: the host side of the setup's payload and of the uninstaller's signature.
//
//   packer prepare --manifest FILE --data-dir DIR --out-dir DIR
//   packer prepare --manifest FILE --publication-dir DIR --out-dir DIR
//   packer check-publication --manifest FILE --publication-dir DIR
//   packer edition --edition FILE --agreement FILE --manifest FILE --app-manifest FILE --out-dir DIR
//   packer check-edition --edition FILE --agreement FILE --manifest FILE --publication-dir DIR
//   packer script --table FILE --certificate FILE --out FILE
//   packer fix --table FILE --in LINKED --out SETUP
//   packer derive --in SETUP --out IMAGE
//   packer extract-cert --in SIGNED-IMAGE --out FILE
//   packer check-imports --in PROGRAM
//   packer check-flags --in PROGRAM
//   packer check --in SETUP --signed SIGNED-IMAGE
//   packer encode --in FILE --out ITEM
//   packer layout FILE
//
// Every command writes its outputs through temporary files and renames them at the end,
// so a failing command (exit status 1; 2 for a usage error) leaves no output behind.
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tools/packer/commands.h"

namespace {

const char USAGE[] =
    "usage: packer <command> [options]\n"
    "  prepare --manifest FILE --data-dir DIR --out-dir DIR\n"
    "      store every payload item of the manifest (method 3 only where it is smaller),\n"
    "      verify each coded item by decoding it again, and write DIR/payload/<id>.bin,\n"
    "      DIR/payload.table, DIR/payload_crcs.h, DIR/placeholder.bin and DIR/payload.rc\n"
    "  edition --edition FILE --agreement FILE --manifest FILE --app-manifest FILE --out-dir DIR\n"
    "      check an edition file (empty: the default edition) and its agreement text, and write\n"
    "      DIR/edition_values.h, DIR/edition.cmake, DIR/payload.manifest (the manifest's names with\n"
    "      the edition's file-name prefix) and DIR/setup.manifest (the application manifest\n"
    "      with the edition's title and version)\n"
    "  check-edition --edition FILE --agreement FILE --manifest FILE --publication-dir DIR\n"
    "      the checks of edition, and of the publication folder against the edition's names\n"
    "  script --table FILE --certificate FILE --out FILE\n"
    "      write a payload resource script whose resource 1999 is the given file\n"
    "  fix --table FILE --in LINKED --out SETUP\n"
    "      check the layout of a linked setup, set the method codes, append the slack,\n"
    "      write the PE checksum and check the result again\n"
    "  derive --in SETUP --out IMAGE\n"
    "      write the uninstaller image of a setup\n"
    "  extract-cert --in SIGNED-IMAGE --out FILE\n"
    "      write the certificate record that signing appended to the image\n"
    "  check-imports --in PROGRAM\n"
    "      refuse a program whose imports name a library that Windows does not map from\n"
    "      its known-DLL list (the loader would take it from the program's folder), or\n"
    "      a function that Windows 2000 does not export (the program would not start there)\n"
    "  check-flags --in PROGRAM\n"
    "      refuse a program without base relocations (before its last section, the\n"
    "      resources), DYNAMIC_BASE or TERMINAL_SERVER_AWARE\n"
    "  check --in SETUP --signed SIGNED-IMAGE\n"
    "      derive the image from the setup and compare it with the signed image\n"
    "  encode --in FILE --out ITEM\n"
    "      write FILE coded as a whole method-3 item (for the codec benchmark under Wine)\n"
    "  layout FILE\n"
    "      print the type-256 resources of a setup and check their layout\n";

// Options of the form "--name value"; false on anything else.
bool ParseOptions(int argc, char** argv, int first, std::map<std::string, std::string>& options) {
  for (int i = first; i < argc; i += 2) {
    if (std::strncmp(argv[i], "--", 2) != 0 || i + 1 >= argc) return false;
    options[argv[i] + 2] = argv[i + 1];
  }
  return true;
}

// Looks up the required options; false if one is missing or an unknown one was given.
bool RequireOptions(const std::map<std::string, std::string>& options, const std::vector<const char*>& names,
                    std::vector<std::string>& values) {
  values.clear();
  for (const char* name : names) {
    auto found = options.find(name);
    if (found == options.end()) return false;
    values.push_back(found->second);
  }
  return options.size() == names.size();
}

struct Command {
  const char* name;
  std::vector<const char*> options;
  bool (*run)(const std::vector<std::string>& values, std::string& error);
};

const Command COMMANDS[] = {
    {"prepare", {"manifest", "data-dir", "out-dir"}, RunPrepare},
    {"prepare", {"manifest", "publication-dir", "out-dir"}, RunPreparePublication},
    {"check-publication", {"manifest", "publication-dir"}, RunCheckPublication},
    {"edition", {"edition", "agreement", "manifest", "app-manifest", "out-dir"}, RunEdition},
    {"check-edition", {"edition", "agreement", "manifest", "publication-dir"}, RunCheckEdition},
    {"script", {"table", "certificate", "out"}, RunScript},
    {"fix", {"table", "in", "out"}, RunFix},
    {"derive", {"in", "out"}, RunDerive},
    {"extract-cert", {"in", "out"}, RunExtractCertificate},
    {"check-imports", {"in"}, RunCheckImports},
    {"check-flags", {"in"}, RunCheckFlags},
    {"check", {"in", "signed"}, RunCheck},
    {"encode", {"in", "out"}, RunEncode},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs(USAGE, stderr);
    return 2;
  }
  std::string error;
  if (std::strcmp(argv[1], "layout") == 0) {
    if (argc != 3) {
      std::fputs(USAGE, stderr);
      return 2;
    }
    if (RunLayout(argv[2], error)) return 0;
    std::fprintf(stderr, "packer layout: %s\n", error.c_str());
    return 1;
  }
  // A command may have several rows, one per set of options; the row whose options were
  // given runs.
  const char* known = nullptr;
  std::map<std::string, std::string> options;
  bool parsed = ParseOptions(argc, argv, 2, options);
  for (const Command& command : COMMANDS) {
    if (std::strcmp(argv[1], command.name) != 0) continue;
    known = command.name;
    std::vector<std::string> values;
    if (!parsed || !RequireOptions(options, command.options, values)) continue;
    if (command.run(values, error)) return 0;
    std::fprintf(stderr, "packer %s: %s\n", command.name, error.c_str());
    return 1;
  }
  if (known) {
    std::fprintf(stderr, "packer %s: bad options\n%s", known, USAGE);
    return 2;
  }
  std::fprintf(stderr, "packer: unknown command '%s'\n%s", argv[1], USAGE);
  return 2;
}
