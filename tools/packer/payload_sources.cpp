/*
 * Turns a parsed manifest and a folder name into a list of checked paths and sizes, stopping at
 * the first fault. FindPayloadSources drives the helpers: ListFolder takes one sorted listing,
 * FindName and CheckNothingElse judge names against that listing alone, and only then does
 * CheckFile look at each file on disk. A wrong name is therefore reported before a bad file. The
 * helpers share no state; each returns false once it has set the caller's error text.
 */
#include "tools/packer/payload_sources.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Returning false lets a check set its message and leave in one statement. The text replaces
// whatever error held before.
bool Fail(std::string& error, const std::string& text) {
  error = text;
  return false;
}

// Folds only ASCII letters: bytes from 128 up must match exactly, so accented UTF-8 names
// differing in case count as different. The unsigned casts matter because tolower is undefined for
// negative char values other than EOF.
bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x != y && !(x < 128 && y < 128 && std::tolower(x) == std::tolower(y))) return false;
  }
  return true;
}

// "A, B and C": the items' names, for messages that say what the folder must hold.
std::string ItemNames(const std::vector<PayloadItem>& items) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) {
    // The conditional binds tighter than +=, so one separator is chosen per item. With three
    // items, i = 1 adds ", " and i = 2 adds " and "; a single item gets none.
    if (i > 0) text += i + 1 == items.size() ? " and " : ", ";
    text += items[i].file;
  }
  return text;
}

// The trailing space is part of the result, as callers append the path directly.
std::string FolderNoun(SourceFolder kind) {
  return kind == SourceFolder::ExactlyTheItems ? "the publication folder " : "the data folder ";
}

// The names in the folder, sorted; false with a message when it is no listable folder.
bool ListFolder(const std::string& folder, const std::vector<PayloadItem>& items, SourceFolder kind,
                std::vector<std::string>& names, std::string& error) {
  std::error_code ec;
  fs::file_status status = fs::status(folder, ec);
  if (!fs::exists(status)) {
    return Fail(error, FolderNoun(kind) + folder + " does not exist: name the folder that holds the publication's " +
                           std::to_string(items.size()) + " files (" + ItemNames(items) + ")");
  }
  if (!fs::is_directory(status)) {
    return Fail(error, folder + " is not a folder: name the folder that holds the publication's " +
                           std::to_string(items.size()) + " files (" + ItemNames(items) + ")");
  }
  names.clear();
  fs::directory_iterator entry(folder, ec), end;
  for (; !ec && entry != end; entry.increment(ec)) names.push_back(entry->path().filename().string());
  // A failed open or increment also ends the loop, so this test must follow it; otherwise a
  // partial listing would pass for a complete one.
  if (ec) {
    return Fail(error, "cannot list " + FolderNoun(kind) + folder + " (" + ec.message() +
                           "): make the folder readable for the build and build again");
  }
  // Directory order is unspecified; sorting makes the first fault reported the same on every run.
  std::sort(names.begin(), names.end());
  return true;
}

// The item's name is in the folder with exactly that case.
bool FindName(const PayloadItem& item, const std::string& folder, const std::vector<std::string>& names,
              std::string& error) {
  // The exact match goes first, so a second name differing only in case does not fail here. For a
  // publication folder, CheckNothingElse reports that one.
  if (std::find(names.begin(), names.end(), item.file) != names.end()) return true;
  for (const std::string& name : names) {
    if (SameIgnoringCase(name, item.file)) {
      return Fail(error, folder + "/" + name + " is named in the wrong case: the setup installs it as " + item.file +
                             "; rename the file to exactly that name");
    }
  }
  return Fail(error, folder + "/" + item.file + " is missing: the setup installs " + item.file +
                         " and takes it from this folder; put the file there under exactly that name");
}

// A publisher's folder holds nothing but the items' files.
bool CheckNothingElse(const std::vector<PayloadItem>& items, const std::string& folder,
                      const std::vector<std::string>& names, std::string& error) {
  for (const std::string& name : names) {
    auto item = std::find_if(items.begin(), items.end(), [&](const PayloadItem& i) { return i.file == name; });
    if (item != items.end()) continue;
    std::string path = folder + "/" + name;
    // Only a name that differs from an item's in case alone can be here beside the item
    // (FindName took the other one): on Windows the two are one file.
    for (const PayloadItem& other : items) {
      if (SameIgnoringCase(name, other.file)) {
        return Fail(error, path + " differs from " + other.file +
                               " only in case, and on Windows the two are one file: remove " + name +
                               " from the folder");
      }
    }
    std::error_code ec;
    // symlink_status does not follow links, so a link to a folder gets the general message below
    // instead of this one.
    if (fs::is_directory(fs::symlink_status(path, ec))) {
      return Fail(error, path + " is a folder: the publication folder holds only the publication's files (" +
                             ItemNames(items) + "); move it out of the folder");
    }
    return Fail(error, path + " is not a file of the publication: the setup installs exactly " + ItemNames(items) +
                           "; move it out of the folder");
  }
  return true;
}

// The item's file: a regular file (or a link to one), not empty, not too large, readable.
bool CheckFile(const std::string& path, const std::string& name, uint64_t& size, std::string& error) {
  std::error_code ec;
  fs::file_status status = fs::status(path, ec);
  if (ec) {
    // status follows links while symlink_status looks at the link itself, which tells a dangling
    // link from other failures.
    if (fs::is_symlink(fs::symlink_status(path, ec))) {
      return Fail(error, path + " is a link that leads to no file: put the file " + name + " itself there");
    }
    return Fail(error, "cannot read " + path + " (" + ec.message() + "): make the file readable for the build and build again");
  }
  if (fs::is_directory(status)) return Fail(error, path + " is a folder, not a file: put the file " + name + " there");
  if (!fs::is_regular_file(status)) {
    return Fail(error, path + " is not a regular file (a device, pipe or socket): put the file " + name + " itself there");
  }
  size = fs::file_size(path, ec);
  if (ec) return Fail(error, "cannot read " + path + " (" + ec.message() + "): make the file readable for the build and build again");
  if (size == 0) {
    return Fail(error, path + " is empty: the setup does not install an empty file; copy the publication's " + name +
                           " there again");
  }
  // Exactly 2147483647 bytes still passes here, though the lower limit on the sum in
  // FindPayloadSources then rejects it.
  if (size > MAX_ITEM_BYTES) {
    return Fail(error, path + " has " + std::to_string(size) + " bytes: a setup carries files of at most " +
                           std::to_string(MAX_ITEM_BYTES) +
                           " bytes (its sizes are 32-bit and it maps its own resources); make the file smaller");
  }
  // Knowing a file's type and size does not prove it may be read, so it is opened once and closed
  // without reading.
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    return Fail(error, "cannot read " + path + " (" + std::strerror(errno) +
                           "): make the file readable for the build (e.g. chmod a+r) and build again");
  }
  std::fclose(file);
  return true;
}

}  // namespace

// Use sources only after true: a failure part way leaves the items accepted so far in it. Items
// keep manifest order.
bool FindPayloadSources(const std::vector<PayloadItem>& items, const std::string& given, SourceFolder kind,
                        std::vector<PayloadSource>& sources, std::string& error) {
  sources.clear();
  // "DIR/" names the same folder as "DIR"; the files' paths are formed without the slash.
  std::string folder = given;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  std::vector<std::string> names;
  if (!ListFolder(folder, items, kind, names, error)) return false;
  for (const PayloadItem& item : items) {
    if (!FindName(item, folder, names, error)) return false;
  }
  // Must follow the loop above, because the check's message about case relies on every item's
  // exact name being present.
  if (kind == SourceFolder::ExactlyTheItems && !CheckNothingElse(items, folder, names, error)) return false;
  // 64 bits wide, since three files near the single-file limit would already overflow 32 bits.
  uint64_t total = 0;
  for (const PayloadItem& item : items) {
    // The size 0 is a placeholder that CheckFile fills before the entry is stored.
    PayloadSource source{folder + "/" + item.file, 0};
    if (!CheckFile(source.path, item.file, source.size, error)) return false;
    total += source.size;
    sources.push_back(source);
  }
  // The limit is 1947 - 16 = 1931 MiB, or 2024800256 bytes; that exact sum passes and one byte
  // more fails.
  if (total > MAX_PAYLOAD_BYTES) {
    return Fail(error, "the publication's files in " + folder + " have " + std::to_string(total) +
                           " bytes together: a setup carries at most " + std::to_string(MAX_PAYLOAD_BYTES) +
                           " bytes, or a 32-bit process cannot start it (its image must fit below 2 GiB); "
                           "make the files smaller");
  }
  return true;
}
