// The packer's commands. Each takes its option values in the order that main lists
// them, writes its outputs only when everything succeeded, and returns false with a
// message otherwise.
#pragma once
#include <string>
#include <vector>

// manifest, data folder (the build's, which may hold other files), output folder
bool RunPrepare(const std::vector<std::string>& values, std::string& error);
// manifest, publication folder (a publisher's: exactly the manifest's files), output
// folder; writes the depfile payload.d as well
bool RunPreparePublication(const std::vector<std::string>& values, std::string& error);
// manifest, publication folder: the checks of RunPreparePublication, nothing written
bool RunCheckPublication(const std::vector<std::string>& values, std::string& error);
// edition file (empty: the default edition), agreement RTF, manifest, application
// manifest, output folder: checks both and writes edition_values.h, edition.cmake, the
// edition's payload.manifest and its setup.manifest
bool RunEdition(const std::vector<std::string>& values, std::string& error);
// edition file, agreement RTF, manifest, publication folder: the checks of RunEdition
// and the folder's against the edition's names, nothing written
bool RunCheckEdition(const std::vector<std::string>& values, std::string& error);
// payload table, certificate file, output script
bool RunScript(const std::vector<std::string>& values, std::string& error);
// payload table, linked setup, output setup
bool RunFix(const std::vector<std::string>& values, std::string& error);
// setup, output image
bool RunDerive(const std::vector<std::string>& values, std::string& error);
// signed image, output certificate record
bool RunExtractCertificate(const std::vector<std::string>& values, std::string& error);
// program (the setup or the uninstaller image): refuses one that imports a library
// outside SYSTEM_MAPPED_LIBRARIES (tools/packer/import_check.h)
bool RunCheckImports(const std::vector<std::string>& values, std::string& error);
// program (the setup, the uninstaller image or the publication): refuses one whose
// headers lack a flag of tools/packer/header_flags.h
bool RunCheckFlags(const std::vector<std::string>& values, std::string& error);
// final setup, signed image
bool RunCheck(const std::vector<std::string>& values, std::string& error);
// input file, output item: the file coded as a whole method-3 item (size header, code
// stream and the tail slack), as the setup's reader finds it (the codec benchmark under
// Wine decodes it)
bool RunEncode(const std::vector<std::string>& values, std::string& error);
// prints the type-256 layout of a file
bool RunLayout(const std::string& path, std::string& error);
