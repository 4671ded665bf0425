// The record of what each unpacked package archive installed.
#include "run/package_items.h"

#include <cstdio>
#include <cstdlib>
#include <regex>

#include "platform/number_text.h"
#include "platform/files.h"
#include "platform/directories.h"
#include "support/file_utils.h"

namespace VodoZorezire {

namespace {

constexpr const char* kItemsFolder = "/packages/";
constexpr const char* kItemsSuffix = ".items";

// Returns whatever was read, in 64 KiB blocks until a read gives zero or less; a file that cannot
// be opened gives "".
std::string ReadAll(const std::string& path) {
  std::string text;
  platform::File file;
  if (!file.Open(path, platform::File::ReadExisting)) return text;
  char buffer[65536];
  for (long long got; (got = file.Read(buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(got));
  return text;
}

// "<size> <crc, 8 hex digits> <name>": the name last, so it may hold spaces.
bool ParseItemLine(const std::string& line, PackageItem* item) {
  // For "1024 0A1B2C3D dir/a b.txt" the first two spaces split off the size 1024 and the CRC, and
  // the rest, "dir/a b.txt", is the name.
  const size_t first = line.find(' ');
  const size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
  // A line with fewer than two spaces, or nothing after the second one, has no name and is
  // refused.
  if (second == std::string::npos || second + 1 >= line.size()) return false;
  char* end = nullptr;
  uint64_t size = 0;
  if (!platform::ParseDecimal(line.substr(0, first), size)) return false;
  item->size = size;
  const std::string crc = line.substr(first + 1, second - first - 1);
  item->crc = static_cast<uint32_t>(std::strtoul(crc.c_str(), &end, 16));
  // The CRC must be exactly 8 characters, and strtoul must have used all of them as hex digits.
  if (crc.size() != 8 || *end != '\0') return false;
  item->name = line.substr(second + 1);
  return true;
}

}  // namespace

bool IsPackageArchiveName(const std::string& name) {
  static const std::regex pattern("qzrt-package-[0-9]+.zip", std::regex::ECMAScript);
  return std::regex_match(name, pattern);
}

bool IsListedPackageArchive(const std::string& listName) {
  // A name holding '/' or '\' is inside a subfolder, so it is not taken.
  return listName.find_first_of("/\\") == std::string::npos && IsPackageArchiveName(listName);
}

std::string PackageItemsPath(const std::string& dlDir, const std::string& archive) {
  return dlDir + kItemsFolder + archive + kItemsSuffix;
}

bool WritePackageItems(const std::string& dlDir, const std::string& archive, const std::vector<PackageItem>& items) {
  const std::string path = PackageItemsPath(dlDir, archive);
  CreateParentDirectories(path);
  std::string text;
  for (const PackageItem& item : items) {
    char head[48];
    // "%08X" always gives 8 hex digits, the width ParseItemLine demands when the list is read
    // back.
    std::snprintf(head, sizeof head, "%llu %08X ", static_cast<unsigned long long>(item.size), item.crc);
    text += head + item.name + "\n";
  }
  const std::string tmp = path + ".tmp";
  {
    platform::File file;
    if (!file.Open(tmp, platform::File::WriteTruncate) || !file.Write(text.data(), text.size()) || !file.Flush())
      return false;
  }
  // The list is written whole under ".tmp" first, so a crash leaves either the old list or the new
  // one.
  return platform::MoveReplace(tmp, path, true);
}

bool ReadPackageItems(const std::string& dlDir, const std::string& archive, std::vector<PackageItem>* items) {
  const std::string path = PackageItemsPath(dlDir, archive);
  if (!platform::PathExists(path)) return false;
  const std::string text = ReadAll(path);
  items->clear();
  size_t pos = 0;
  // An empty file gives an empty list and true. A final newline ends the loop with no empty line
  // parsed.
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    PackageItem item;
    // One bad line fails the whole read, and the lines parsed before it stay in items.
    if (!ParseItemLine(text.substr(pos, end - pos), &item)) return false;
    items->push_back(std::move(item));
    pos = end + 1;
  }
  return true;
}

void ForgetPackageItems(const std::string& dlDir, const std::string& archive) {
  platform::DeleteFileAt(PackageItemsPath(dlDir, archive));
}

std::string FirstItemOutOfPlace(const std::string& targetDir, const std::vector<PackageItem>& items) {
  for (const PackageItem& item : items) {
    const std::string path = targetDir + platform::NativeSeparator() + item.name;
    // A directory where the item should be counts as out of place, just as a size other than the
    // recorded one does.
    if (platform::IsDirectory(path) || platform::FileSize64(path) != static_cast<int64_t>(item.size)) return item.name;
  }
  return std::string();
}

}  // namespace VodoZorezire
