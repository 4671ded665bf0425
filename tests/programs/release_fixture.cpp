/*
 * Builds test inputs for the console program tests: a file tree written under a folder, a stored
 * (uncompressed) zip assembled in memory from name and bytes pairs, and the engine's MD5 text of
 * some bytes. StoredZip writes each item's local header and data in turn while collecting its
 * central directory entry in a second string. It then appends that directory and an end record
 * that points back at it. Nothing is shared between calls.
 */
#include "release_fixture.h"

#include <zlib.h>

#include <cstdint>

#include "release/md5.h"
#include "support/file_utils.h"
#include "support/temp_dir.h"

namespace testing_support {

// Narrow paths all the way, as the programs take them: std::filesystem would
// read a narrow path in another code page than the process's on Windows.
void WriteTree(const std::string& dir, const std::vector<TreeFile>& files) {
  // Each name is joined to dir with '/' as it stands. Parent folders are created first so that
  // WriteFile has a folder to write into.
  for (const TreeFile& file : files) {
    const std::string path = dir + "/" + file.name;
    VodoZorezire::CreateParentDirectories(path);
    WriteFile(path, file.bytes);
  }
}

namespace {

// Zip fields are little-endian: low byte first, and only the low 16 bits of v are written. For
// example, 0x1234 gives the bytes 0x34 then 0x12.
void Put16(std::string& out, uint32_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>((v >> 8) & 0xFF);
}

// Low half first, then high half. For example, 0x00010002 gives the bytes 02 00 01 00.
void Put32(std::string& out, uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

}  // namespace

std::string StoredZip(const std::vector<TreeFile>& items) {
  std::string archive, directory;
  for (const TreeFile& item : items) {
    // zlib's CRC-32, started from 0, over the raw bytes. With no compression, both size fields
    // below hold the plain size.
    const uint32_t crc = static_cast<uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(item.bytes.data()), static_cast<uInt>(item.bytes.size())));
    const uint32_t size = static_cast<uint32_t>(item.bytes.size());
    // The archive's length before this header is where the header starts; the central directory
    // entry stores it so a reader can find the item.
    const uint32_t offset = static_cast<uint32_t>(archive.size());
    const uint32_t nameLength = static_cast<uint32_t>(item.name.size());
    Put32(archive, 0x04034b50);
    Put16(archive, 20);      // version needed
    Put16(archive, 0);       // flags
    Put16(archive, 0);       // stored
    Put16(archive, 0);       // 00:00:00
    Put16(archive, 0x5A21);  // 2025-01-01
    Put32(archive, crc);
    Put32(archive, size);
    Put32(archive, size);
    Put16(archive, nameLength);
    Put16(archive, 0);
    archive += item.name + item.bytes;

    // The central directory entry repeats the local header's fields and adds the offset back to
    // that header.
    Put32(directory, 0x02014b50);
    Put16(directory, 20);  // made by: DOS
    Put16(directory, 20);
    Put16(directory, 0);
    Put16(directory, 0);
    Put16(directory, 0);
    Put16(directory, 0x5A21);
    Put32(directory, crc);
    Put32(directory, size);
    Put32(directory, size);
    Put16(directory, nameLength);
    Put16(directory, 0);     // extra
    Put16(directory, 0);     // comment
    Put16(directory, 0);     // disk
    Put16(directory, 0);     // internal attributes
    Put32(directory, 0x20);  // archive bit
    Put32(directory, offset);
    directory += item.name;
  }
  // The directory begins right after the last item's data. The end record gives its size, this
  // offset, and the item count twice, once for this disk and once in total.
  const uint32_t directoryOffset = static_cast<uint32_t>(archive.size());
  archive += directory;
  Put32(archive, 0x06054b50);
  Put16(archive, 0);
  Put16(archive, 0);
  Put16(archive, static_cast<uint32_t>(items.size()));
  Put16(archive, static_cast<uint32_t>(items.size()));
  Put32(archive, static_cast<uint32_t>(directory.size()));
  Put32(archive, directoryOffset);
  Put16(archive, 0);
  return archive;
}

std::string DigestText(const std::string& bytes) {
  unsigned char digest[16] = {};
  // For no bytes, the digest stays all zeros instead of taking the MD5 of empty input, so an empty
  // file gets the zero text.
  if (!bytes.empty()) {
    VodoZorezire::CMD5 md5;
    md5.Update(bytes.data(), bytes.size());
    md5.Final(digest);
  }
  return VodoZorezire::MD5ToHexString(digest);
}

}  // namespace testing_support
