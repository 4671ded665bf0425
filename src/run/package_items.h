// What each unpacked package archive put into the game folder, kept in the
// work folder: the archive itself is deleted once it is unpacked, so this is
// how a later run knows whether its items are still in place, and a verify
// what to read them against.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace VodoZorezire {

struct PackageItem {
  std::string name;  // relative to the game folder, '/' separators
  uint64_t size = 0;
  uint32_t crc = 0;  // CRC-32 from the archive
};

// True when the bare name matches "qzrt-package-[0-9]+.zip" as a whole
// (case-sensitive; the "." matches any character).
bool IsPackageArchiveName(const std::string& name);
// A list name that is a package archive the unpacking step takes: one at the
// top of the game folder.
bool IsListedPackageArchive(const std::string& listName);

// dlDir/packages/<archive>.items
std::string PackageItemsPath(const std::string& dlDir, const std::string& archive);
// Replaces the archive's item list; false when it could not be written.
bool WritePackageItems(const std::string& dlDir, const std::string& archive, const std::vector<PackageItem>& items);
// False when the archive has no item list (unpacked by an older program, or
// never) or it cannot be read.
bool ReadPackageItems(const std::string& dlDir, const std::string& archive, std::vector<PackageItem>* items);
void ForgetPackageItems(const std::string& dlDir, const std::string& archive);

// By one stat per item, no read: the first item that is missing or has
// another size, "" when all are in place.
std::string FirstItemOutOfPlace(const std::string& targetDir, const std::vector<PackageItem>& items);

}  // namespace VodoZorezire
