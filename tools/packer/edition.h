// The edition: the values that make the engine the setup of one edition of the
// publication, and its agreement text.
//
// Edition file (UTF-8 text), one value per line; '#' starts a comment line; every key
// is optional and a missing one keeps its default (EDITION_KEYS in edition.cpp: the
// values of the Quillmark Atlas (2013) edition, some formed from other values):
//
//   short_title       = Quillmark Atlas (2013)        window titles, shortcut names
//   full_title        = Quillmark Atlas, 6th Edition, 2013   uninstall entry, printing
//   file_prefix       = Qa[Atlas-2013]                every installed file's name begins so
//   publisher         = Quorral Systems
//   default_group     = Quillmark                     Start Menu group
//   default_subpath   = Quillmark\Atlas\Sixth\2013    under Program Files / application data
//   settings_key      = Software\Leafwork\<full_title>
//   version           = 2.202                         DisplayVersion; VersionMajor.VersionMinor
//   obsolete_shortcut = <short_title> Preview         the earlier edition's shortcut, removed
//   notice            = (c) 2013 <publisher>. ...     "\n" breaks the line
//
// The setup's texts are ISO 8859-1 (the ANSI code page of its dialogs): a value may hold
// the characters U+0020 to U+007E and U+00A0 to U+00FF. Each value is checked where the
// engine limits it (file-name characters, the 260-byte paths with the deepest item, the
// 64-character group, registry key names, the version's form); the first fault gives
// one message naming the value.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/packer/pe_file.h"

struct Edition {
  std::string shortTitle, fullTitle, filePrefix, publisher;
  std::string defaultGroup, defaultSubpath, settingsKey;
  std::string version;  // "<major>.<minor>"
  uint32_t versionMajor = 0, versionMinor = 0;
  std::string obsoleteShortcut, notice;  // notice with its line feed
};

// The file-name prefix of the default edition, with which the manifest's names begin.
extern const char DEFAULT_FILE_PREFIX[];

// Reads an edition file's text (empty: the default edition) into edition, converted to
// ISO 8859-1, with the defaults for the keys it leaves out. `payloadNames` are the
// manifest's file names without the prefix, for the path-length checks. False with one
// message (naming the line or the value) on any fault.
bool ReadEdition(const std::string& text, const std::vector<std::string>& payloadNames, Edition& edition,
                 std::string& error);

// Checks an agreement text: Rich Text Format that the agreement dialog's rich edit
// control (1.0) opens, whole groups, and no more text than the control shows.
bool CheckAgreement(const Bytes& rtf, std::string& error);

// The manifest with each file name's DEFAULT_FILE_PREFIX replaced by the edition's.
bool EditionManifest(const std::string& manifest, const Edition& edition, std::string& out, std::string& error);

// The setup's application manifest (resources/setup.manifest) with the edition's setup
// title as its description and the edition's version in its assembly identity
// ("MAJOR.MINOR.0.0").
bool EditionApplicationManifest(const std::string& manifest, const Edition& edition, std::string& out,
                                std::string& error);

// generated/edition_values.h: the values as C string macros (and AGREEMENT_FILE and
// APPLICATION_MANIFEST_FILE for the resource script); generated/edition.cmake: the values
// the build's signing step names.
std::string FormatEditionHeader(const Edition& edition, const std::string& agreementPath,
                                const std::string& applicationManifestPath, const std::string& source);
std::string FormatEditionCmake(const Edition& edition);
