// Reading package archives (ZIP, no ZIP64): list the items of an archive and
// write each one under a base directory, with its attributes and times.
//
// The interface is handle based: Open gives a handle (or none) and every
// other operation takes it, returns a result code and also leaves that code
// in the program-wide last result. Item names taken from an archive are made
// safe before anything uses them, so that no item lands outside the base
// directory whatever the archive says.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace VodoZorezire {

enum class ZipResult : uint32_t {
  Ok = 0,
  CannotOpen = 0x200,         // archive unreadable, no central directory, or a target file not created
  WriteFailed = 0x400,        // writing a target file failed
  CorruptHeader = 0x700,      // local header disagrees with the central one, or an unsupported method
  ReadFailed = 0x800,         // a local extra field could not be read
  BadPassword = 0x1000,       // an encrypted item's header check failed
  BadArgument = 0x10000,      // no handle, or an item index out of range
  WrongHandle = 0x80000,      // the handle is not a reader
  ExtractFailed = 0x5000000,  // the item's data could not be read or inflated, or it ended early
  CrcMismatch = 0x6000000,    // the written data is not what the archive recorded (CRC-32 or length)
  LinkedFolder = 0x7000000,   // a folder on the item's way under the base directory is a link: nothing written
};

// The result of the most recent operation of any reader, on any thread.
ZipResult ZipLastResult();
// A short English text of a result for messages ("cannot open", "CRC mismatch").
const char* ZipResultText(ZipResult result);

struct ZipItem {
  int32_t index;        // for the query with index -1: the number of items
  char name[260];       // the safe name, zero-terminated
  uint32_t attributes;  // Windows attribute bits (read-only 0x01 ... archive 0x20)
  uint64_t accessTime;  // Windows file times, UTC
  uint64_t creationTime;
  uint64_t modifyTime;
  int32_t compressedSize;
  int32_t uncompressedSize;
  uint32_t crc32;  // as the archive records it
};

// An item name as it may be used under the base directory: drive prefixes,
// leading separators, everything up to a "/../"-like step, and every "." or
// ".." segment are removed (both separators count); at most 259 characters.
std::string SafeItemName(const std::string& archiveName);

class CZipReader {
 public:
  // None when the file cannot be opened or has no readable end record and
  // central directory (last result CannotOpen). The base directory starts as
  // the process's current directory.
  static CZipReader* Open(const std::string& archivePath);
  // At most 259 characters are kept; a "/" is added unless dir ends in a
  // separator.
  static ZipResult SetBaseDirectory(CZipReader* zip, const std::string& dir);
  // index -1 asks for the number of items (in item->index).
  static ZipResult GetItem(CZipReader* zip, int32_t index, ZipItem* item);
  // Writes item index to base directory + name, or to name alone when name
  // is absolute ("/...", "\\..." or "X:..."). Directory items only create
  // their folders. Under the base directory nothing is written through a
  // link: a link where the item's file goes is replaced by the file, and an
  // item with a linked folder on its way is refused (LinkedFolder).
  static ZipResult ExtractItem(CZipReader* zip, int32_t index, const std::string& name);
  // Reads item index as ExtractItem would (its local header, its data
  // inflated) and checks its length and CRC-32, writing nothing. The bytes
  // of the archive the item spans, [*first, *end), are set when they are
  // known (the central directory names where the item lies), also when the
  // check fails.
  static ZipResult CheckItem(CZipReader* zip, int32_t index, int64_t* first, int64_t* end);
  // Releases the handle.
  static ZipResult Close(CZipReader* zip);

  ~CZipReader();
  CZipReader(const CZipReader&) = delete;
  CZipReader& operator=(const CZipReader&) = delete;

 private:
  struct State;
  CZipReader();
  ZipResult DoGetItem(int32_t index, ZipItem* item);
  ZipResult DoExtractItem(int32_t index, const std::string& name);
  ZipResult DoCheckItem(int32_t index, int64_t* first, int64_t* end);

  uint32_t m_kind;
  std::unique_ptr<State> m_state;
};

// Owns a reader handle from Open and closes it when it goes.
class ZipHandle {
 public:
  explicit ZipHandle(CZipReader* zip) : m_zip(zip) {}
  ~ZipHandle() {
    if (m_zip) CZipReader::Close(m_zip);
  }
  ZipHandle(const ZipHandle&) = delete;
  ZipHandle& operator=(const ZipHandle&) = delete;

  CZipReader* get() const { return m_zip; }
  explicit operator bool() const { return m_zip != nullptr; }

 private:
  CZipReader* m_zip;
};

}  // namespace VodoZorezire
