// The zip reader: the archive's end record and central directory, each
// item's local header, and an item's data stored, inflated or decrypted into
// its file.
#include "install/zip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "install/zip_bytes.h"
#include "install/zip_item_names.h"
#include "platform/directories.h"
#include "platform/file_attributes.h"
#include "platform/files.h"
#include "platform/links.h"
#include "platform/paths.h"

namespace VodoZorezire {

using namespace zip;

namespace {

constexpr uint32_t kReaderKind = 1;
constexpr size_t kOutputBlock = 16384;
// Archive data is read in large blocks: a package holds thousands of small
// items whose headers and data then come from one read, and large items
// stream with few system calls. The output still goes out in 16 KiB blocks.
constexpr size_t kDataWindow = size_t{1} << 20;
constexpr size_t kDirectoryWindow = size_t{64} << 10;
constexpr size_t kDecryptBlock = size_t{64} << 10;

constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kCentralSignature = 0x02014b50;
constexpr uint32_t kLocalSignature = 0x04034b50;
constexpr int64_t kEndRecordSize = 22;
constexpr int64_t kCentralHeaderSize = 46;
constexpr int64_t kLocalHeaderSize = 30;
// The end record lies within the last 65535 bytes: its comment is at most
// that long, so anything further back is not an end record of this file.
constexpr int64_t kEndSearchLimit = 0xFFFF;
constexpr size_t kEndSearchBlock = 1024;

constexpr uint16_t kFlagEncrypted = 0x0001;
constexpr uint16_t kFlagDataDescriptor = 0x0008;

std::atomic<uint32_t> g_lastResult{0};

ZipResult Remember(ZipResult result) {
  g_lastResult.store(static_cast<uint32_t>(result), std::memory_order_relaxed);
  return result;
}

struct CentralHeader {
  uint16_t versionMadeBy = 0;
  uint16_t versionNeeded = 0;
  uint16_t flags = 0;
  uint16_t method = 0;
  uint16_t dosTime = 0;
  uint16_t dosDate = 0;
  uint32_t crc = 0;
  uint32_t compressedSize = 0;
  uint32_t uncompressedSize = 0;
  uint16_t nameLength = 0;
  uint16_t extraLength = 0;
  uint16_t commentLength = 0;
  uint16_t diskStart = 0;
  uint16_t internalAttributes = 0;
  uint32_t externalAttributes = 0;
  uint32_t localHeaderOffset = 0;
  std::string name;  // at most kMaxName bytes, cut at a NUL
};

uint32_t AttributesFromHost(const CentralHeader& h) {
  const uint32_t host = h.versionMadeBy >> 8;
  const uint32_t ext = h.externalAttributes;
  if (host == 0 || host == 7 || host == 11 || host == 14) {  // DOS bits in the low byte
    return ext & (platform::kAttributeReadOnly | platform::kAttributeHidden | platform::kAttributeSystem |
                  platform::kAttributeDirectory | platform::kAttributeArchive);
  }
  uint32_t attributes = platform::kAttributeArchive;  // a Unix mode in the high 16 bits
  if (ext & 0x40000000u) attributes |= platform::kAttributeDirectory;
  if (!(ext & 0x00800000u)) attributes |= platform::kAttributeReadOnly;
  return attributes;
}

// A name that ends in a separator is a folder whatever its attributes say:
// several writers leave them 0 for folders.
uint32_t AttributesOf(const CentralHeader& h) {
  const uint32_t attributes = AttributesFromHost(h);
  if (!h.name.empty() && IsSeparator(h.name.back())) return attributes | platform::kAttributeDirectory;
  return attributes;
}

// An item's data on its way out: where the next compressed byte lies, how
// many are left, and what has been written of it so far.
struct ItemStream {
  ItemStream(const CentralHeader& h, int64_t dataOffset)
      : offset(dataOffset),
        remaining(h.compressedSize),
        encrypted((h.flags & kFlagEncrypted) != 0),
        expected(h.uncompressedSize) {}

  // Counts and checksums a block, then writes it. A block that runs past
  // the recorded length is a mismatch before any of it is written.
  ZipResult Write(const uint8_t* p, size_t n, platform::File* out) {
    total += n;
    if (total > expected) return ZipResult::CrcMismatch;
    crc = crc32(crc, p, static_cast<uInt>(n));
    if (out && !out->Write(p, n)) return ZipResult::WriteFailed;
    return ZipResult::Ok;
  }

  int64_t offset;
  uint32_t remaining;
  bool encrypted;
  uint64_t expected;
  uint64_t total = 0;
  uLong crc = crc32(0L, Z_NULL, 0);
};

// An item's local extra field (in the read window), and where its data
// starts right after it.
struct LocalExtra {
  const uint8_t* bytes = nullptr;
  uint16_t length = 0;
  int64_t dataOffset = 0;
};

// The extended time stamp: a flags byte, then the flagged Unix times in the
// order modification, access, creation, each only if it lies inside the
// field. Times the field does not carry stay as they are.
void ReadExtendedTimes(const uint8_t* extra, uint16_t extraLength, ZipItem& item) {
  size_t pos = 0;
  while (pos + 4 < extraLength) {
    const uint16_t size = Get16(extra + pos + 2);
    if (extra[pos] == 'U' && extra[pos + 1] == 'T') {
      const size_t end = std::min<size_t>(pos + 4 + size, extraLength);
      size_t q = pos + 4;
      if (q < end) {
        const uint8_t flags = extra[q++];
        uint64_t* targets[3] = {&item.modifyTime, &item.accessTime, &item.creationTime};
        for (int bit = 0; bit < 3; ++bit) {
          if (!(flags & (1u << bit))) continue;
          if (q + 4 > end) break;
          *targets[bit] = platform::UnixTimeToFileTime(static_cast<int32_t>(Get32(extra + q)));
          q += 4;
        }
      }
      break;
    }
    pos += 4 + size;
  }
}

}  // namespace

const char* ZipResultText(ZipResult result) {
  switch (result) {  // no default: a new result without a text is a compile error
    case ZipResult::Ok:
      return "ok";
    case ZipResult::CannotOpen:
      return "cannot open";
    case ZipResult::WriteFailed:
      return "write failed";
    case ZipResult::CorruptHeader:
      return "corrupt header";
    case ZipResult::ReadFailed:
      return "read failed";
    case ZipResult::BadPassword:
      return "encrypted";
    case ZipResult::BadArgument:
      return "bad argument";
    case ZipResult::WrongHandle:
      return "wrong handle";
    case ZipResult::ExtractFailed:
      return "damaged data";
    case ZipResult::CrcMismatch:
      return "CRC mismatch";
    case ZipResult::LinkedFolder:
      return "folder is a link";
  }
  return "failed";
}

ZipResult ZipLastResult() { return static_cast<ZipResult>(g_lastResult.load(std::memory_order_relaxed)); }

struct CZipReader::State {
  platform::File file;
  int64_t fileSize = 0;
  int64_t bytesBefore = 0;
  int64_t directoryStart = 0;  // absolute
  int64_t directoryEnd = 0;    // absolute: where the end record starts
  int32_t itemCount = 0;

  // The forward walk over the central directory.
  int32_t currentIndex = -1;
  int64_t currentPosition = 0;  // absolute position of the current header
  CentralHeader current;

  std::string baseDir;

  // One-item cache: the item last returned and where its data lies.
  int32_t cachedIndex = -1;
  ZipItem cachedItem = {};
  CentralHeader cachedHeader;
  int64_t cachedDataOffset = 0;

  std::vector<uint8_t> output;  // kOutputBlock bytes, allocated on first use
  std::vector<uint8_t> decrypted;
  ReadWindow directoryWindow{kDirectoryWindow};
  ReadWindow dataWindow{kDataWindow};
  z_stream inflater = {};
  bool inflaterReady = false;
  Decrypter decrypter;
  std::string lastDirectory;  // the last folder known to exist, to skip checking it again

  uint32_t lastDosStamp = 0xFFFFFFFFu;
  uint64_t lastDosFileTime = 0;

  ~State() {
    if (inflaterReady) inflateEnd(&inflater);
  }

  bool ReadCentralHeader(int64_t position, CentralHeader* h) {
    if (position < directoryStart || position + kCentralHeaderSize > directoryEnd) return false;
    const uint8_t* p = directoryWindow.Get(file, fileSize, position, kCentralHeaderSize);
    if (!p || Get32(p) != kCentralSignature) return false;
    h->versionMadeBy = Get16(p + 4);
    h->versionNeeded = Get16(p + 6);
    h->flags = Get16(p + 8);
    h->method = Get16(p + 10);
    h->dosTime = Get16(p + 12);
    h->dosDate = Get16(p + 14);
    h->crc = Get32(p + 16);
    h->compressedSize = Get32(p + 20);
    h->uncompressedSize = Get32(p + 24);
    h->nameLength = Get16(p + 28);
    h->extraLength = Get16(p + 30);
    h->commentLength = Get16(p + 32);
    h->diskStart = Get16(p + 34);
    h->internalAttributes = Get16(p + 36);
    h->externalAttributes = Get32(p + 38);
    h->localHeaderOffset = Get32(p + 42);
    int64_t variable = int64_t{h->nameLength} + h->extraLength + h->commentLength;
    if (position + kCentralHeaderSize + variable > directoryEnd) return false;
    size_t keep = std::min<size_t>(h->nameLength, kMaxName);
    const uint8_t* name = directoryWindow.Get(file, fileSize, position + kCentralHeaderSize, keep);
    if (!name) return false;
    h->name.assign(reinterpret_cast<const char*>(name), keep);
    size_t nul = h->name.find('\0');
    if (nul != std::string::npos) h->name.resize(nul);
    return true;
  }

  // Items are visited forward only; going back starts again at item 0.
  bool MoveTo(int32_t index) {
    if (currentIndex < 0 || index < currentIndex) {
      currentIndex = -1;
      if (!ReadCentralHeader(directoryStart, &current)) return false;
      currentIndex = 0;
      currentPosition = directoryStart;
    }
    while (currentIndex < index) {
      int64_t next =
          currentPosition + kCentralHeaderSize + current.nameLength + current.extraLength + current.commentLength;
      if (!ReadCentralHeader(next, &current)) {
        currentIndex = -1;
        return false;
      }
      currentPosition = next;
      ++currentIndex;
    }
    return true;
  }

  uint64_t DosTimeToFileTime(uint16_t date, uint16_t time) {
    uint32_t stamp = (static_cast<uint32_t>(date) << 16) | time;
    if (stamp != lastDosStamp) {
      lastDosStamp = stamp;
      lastDosFileTime = platform::LocalCivilTimeToFileTime(1980 + (date >> 9), (date >> 5) & 0x0F, date & 0x1F,
                                                           time >> 11, (time >> 5) & 0x3F, 2 * (time & 0x1F));
    }
    return lastDosFileTime;
  }

  // Where the item's data starts, found through its local header, which
  // has to agree with the central one; also the local extra field.
  ZipResult ReadLocalHeader(const CentralHeader& h, LocalExtra* extra);
  // The item as the central header describes it, with its DOS times.
  ZipItem ItemFromHeader(int32_t index, const CentralHeader& h);
  // Writes an item's data to out and checks it against the recorded length
  // and CRC-32.
  // Without out, the item is read and checked only.
  ZipResult StreamItem(const CentralHeader& h, int64_t offset, platform::File* out);
  // Whether the item's encryption header fits the item; steps over it.
  ZipResult CheckEncryptionHeader(const CentralHeader& h, ItemStream& item);
  // The next piece of the item's data, at most want bytes, decrypted into
  // scratch when the item is encrypted; null when the archive ends first.
  const uint8_t* ReadData(ItemStream& item, size_t want, uint8_t* scratch, size_t* got);
  ZipResult CopyStored(ItemStream& item, platform::File* out);
  // One inflater serves every item of the archive.
  bool ReadyInflater();
  ZipResult Inflate(ItemStream& item, platform::File* out);
  // Inflates into the output block until it is full or the stream ends.
  ZipResult InflateBlock(ItemStream& item, bool* ended);
};

CZipReader::CZipReader() : m_kind(kReaderKind), m_state(new State()) {}

CZipReader::~CZipReader() { m_kind = 0; }

CZipReader* CZipReader::Open(const std::string& archivePath) {
  std::unique_ptr<CZipReader> zip(new CZipReader());
  State& s = *zip->m_state;
  if (!s.file.Open(archivePath, platform::File::ReadExisting)) {
    Remember(ZipResult::CannotOpen);
    return nullptr;
  }
  s.fileSize = s.file.Size();
  if (s.fileSize < kEndRecordSize) {
    Remember(ZipResult::CannotOpen);
    return nullptr;
  }

  // Backwards in 1 KiB steps, each read overlapping the one after it by four
  // bytes so that a signature across the boundary is seen; the signature
  // nearest the end wins.
  const int64_t maxBack = std::min(s.fileSize, kEndSearchLimit);
  uint8_t block[kEndSearchBlock + 4];
  int64_t back = 4;
  int64_t recordPosition = -1;
  while (back < maxBack && recordPosition < 0) {
    back = std::min(back + static_cast<int64_t>(kEndSearchBlock), maxBack);
    const int64_t readPosition = s.fileSize - back;
    const size_t readSize = static_cast<size_t>(std::min<int64_t>(sizeof block, s.fileSize - readPosition));
    if (!ReadAt(s.file, readPosition, block, readSize)) break;
    for (size_t i = readSize - 3; i-- > 0;) {
      if (Get32(block + i) == kEndSignature) {
        recordPosition = readPosition + static_cast<int64_t>(i);
        break;
      }
    }
  }
  uint8_t record[kEndRecordSize];
  if (recordPosition < 0 || recordPosition + kEndRecordSize > s.fileSize ||
      !ReadAt(s.file, recordPosition, record, sizeof record)) {
    Remember(ZipResult::CannotOpen);
    return nullptr;
  }
  const uint16_t disk = Get16(record + 4);
  const uint16_t directoryDisk = Get16(record + 6);
  const uint16_t itemsOnDisk = Get16(record + 8);
  const uint16_t items = Get16(record + 10);
  const uint32_t directorySize = Get32(record + 12);
  const uint32_t directoryOffset = Get32(record + 16);
  if (disk != 0 || directoryDisk != 0 || itemsOnDisk != items ||
      int64_t{directoryOffset} + directorySize > recordPosition) {
    Remember(ZipResult::CannotOpen);
    return nullptr;
  }
  // Data in front of the archive (a self-extracting stub, say) shifts every
  // offset the archive records by the same amount.
  s.bytesBefore = recordPosition - directoryOffset - directorySize;
  s.directoryStart = int64_t{directoryOffset} + s.bytesBefore;
  s.directoryEnd = recordPosition;
  s.itemCount = items;
  if (s.itemCount > 0 && !s.MoveTo(0)) {
    Remember(ZipResult::CannotOpen);
    return nullptr;
  }
  std::string base = platform::CurrentDirectory();
  SetBaseDirectory(zip.get(), base);
  Remember(ZipResult::Ok);
  return zip.release();
}

ZipResult CZipReader::SetBaseDirectory(CZipReader* zip, const std::string& dir) {
  if (!zip) return Remember(ZipResult::BadArgument);
  if (zip->m_kind != kReaderKind) return Remember(ZipResult::WrongHandle);
  std::string base = dir.substr(0, kMaxName);
  if (base.empty() || !IsSeparator(base.back())) base += '/';
  zip->m_state->baseDir = base;
  zip->m_state->lastDirectory.clear();
  return Remember(ZipResult::Ok);
}

ZipResult CZipReader::GetItem(CZipReader* zip, int32_t index, ZipItem* item) {
  if (!zip || !item) return Remember(ZipResult::BadArgument);
  if (zip->m_kind != kReaderKind) return Remember(ZipResult::WrongHandle);
  return Remember(zip->DoGetItem(index, item));
}

ZipResult CZipReader::DoGetItem(int32_t index, ZipItem* item) {
  State& s = *m_state;
  if (index < -1 || index >= s.itemCount) return ZipResult::BadArgument;
  if (index >= 0 && index == s.cachedIndex) {
    *item = s.cachedItem;
    return ZipResult::Ok;
  }
  if (index == -1) {
    *item = ZipItem{};
    item->index = s.itemCount;
    return ZipResult::Ok;
  }
  if (!s.MoveTo(index)) return ZipResult::CorruptHeader;
  LocalExtra extra;
  const ZipResult local = s.ReadLocalHeader(s.current, &extra);
  if (local != ZipResult::Ok) return local;
  ZipItem result = s.ItemFromHeader(index, s.current);
  ReadExtendedTimes(extra.bytes, extra.length, result);
  s.cachedIndex = index;
  s.cachedItem = result;
  s.cachedHeader = s.current;
  s.cachedDataOffset = extra.dataOffset;
  *item = result;
  return ZipResult::Ok;
}

ZipResult CZipReader::State::ReadLocalHeader(const CentralHeader& h, LocalExtra* extra) {
  // The local header has to agree with the central one.
  const int64_t local = int64_t{h.localHeaderOffset} + bytesBefore;
  const uint8_t* p = dataWindow.Get(file, fileSize, local, kLocalHeaderSize);
  if (!p || Get32(p) != kLocalSignature) return ZipResult::CorruptHeader;
  const uint16_t localMethod = Get16(p + 8);
  if (localMethod != h.method || (h.method != 0 && h.method != 8)) return ZipResult::CorruptHeader;
  if (!(h.flags & kFlagDataDescriptor) &&
      (Get32(p + 14) != h.crc || Get32(p + 18) != h.compressedSize || Get32(p + 22) != h.uncompressedSize)) {
    return ZipResult::CorruptHeader;
  }
  if (Get16(p + 26) != h.nameLength) return ZipResult::CorruptHeader;
  extra->length = Get16(p + 28);
  const int64_t extraOffset = local + kLocalHeaderSize + h.nameLength;
  extra->bytes = dataWindow.Get(file, fileSize, extraOffset, extra->length);
  if (!extra->bytes) return ZipResult::ReadFailed;
  extra->dataOffset = extraOffset + extra->length;
  return ZipResult::Ok;
}

ZipItem CZipReader::State::ItemFromHeader(int32_t index, const CentralHeader& h) {
  ZipItem result = {};
  result.index = index;
  std::string safe = SafeItemName(h.name);
  std::memcpy(result.name, safe.data(), safe.size());
  result.name[safe.size()] = '\0';
  result.attributes = AttributesOf(h);
  result.compressedSize = static_cast<int32_t>(h.compressedSize);
  result.uncompressedSize = static_cast<int32_t>(h.uncompressedSize);
  result.crc32 = h.crc;
  const uint64_t dos = DosTimeToFileTime(h.dosDate, h.dosTime);
  result.accessTime = result.creationTime = result.modifyTime = dos;
  return result;
}

ZipResult CZipReader::ExtractItem(CZipReader* zip, int32_t index, const std::string& name) {
  if (!zip) return Remember(ZipResult::BadArgument);
  if (zip->m_kind != kReaderKind) return Remember(ZipResult::WrongHandle);
  return Remember(zip->DoExtractItem(index, name));
}

ZipResult CZipReader::DoExtractItem(int32_t index, const std::string& name) {
  State& s = *m_state;
  if (index < 0 || index >= s.itemCount) return ZipResult::BadArgument;
  ZipItem item;
  ZipResult got = DoGetItem(index, &item);
  if (got != ZipResult::Ok) return got;
  const CentralHeader header = s.cachedHeader;
  const int64_t dataOffset = s.cachedDataOffset;

  if (item.attributes & platform::kAttributeDirectory) {
    const bool absolute = platform::IsAbsoluteOnAnySystem(name);
    if (!absolute && !platform::FirstLinkedFolder(s.baseDir, name + "/").empty()) return ZipResult::LinkedFolder;
    EnsureDirectories(absolute ? nullptr : &s.baseDir, name);
    return ZipResult::Ok;
  }

  const size_t split = name.find_last_of("/\\");
  const std::string directory = split == std::string::npos ? std::string() : name.substr(0, split + 1);
  const std::string file = split == std::string::npos ? name : name.substr(split + 1);
  const bool absolute = platform::IsAbsoluteOnAnySystem(directory);
  const std::string folder = absolute ? directory : s.baseDir + directory;
  const std::string target = folder + file;
  if (folder != s.lastDirectory) {
    // Checked once per folder, as the folder is made: the items of one
    // folder follow each other.
    if (!absolute && !platform::FirstLinkedFolder(s.baseDir, directory).empty()) return ZipResult::LinkedFolder;
    EnsureDirectories(absolute ? nullptr : &s.baseDir, directory);
    if (platform::IsDirectory(folder.empty() ? std::string(".") : folder)) s.lastDirectory = folder;
  }

  platform::File out;
  if (!OpenTarget(target, out)) return ZipResult::CannotOpen;
  ZipResult result = s.StreamItem(header, dataOffset, &out);
  out.Close();
  if (result == ZipResult::Ok) {
    platform::FileTimes times;
    times.creation = item.creationTime;
    times.access = item.accessTime;
    times.modify = item.modifyTime;
    platform::SetFileTimes(target, times);
  }
  if (item.attributes & (platform::kAttributeReadOnly | platform::kAttributeHidden | platform::kAttributeSystem)) {
    platform::SetFileAttributeBits(target, item.attributes);
  }
  return result;
}

ZipResult CZipReader::State::StreamItem(const CentralHeader& h, int64_t offset, platform::File* out) {
  ItemStream item(h, offset);
  if (item.encrypted) {
    const ZipResult checked = CheckEncryptionHeader(h, item);
    if (checked != ZipResult::Ok) return checked;
  }
  if (output.empty()) output.resize(kOutputBlock);
  const ZipResult streamed = h.method == 0 ? CopyStored(item, out) : Inflate(item, out);
  if (streamed != ZipResult::Ok) return streamed;
  if (item.total != item.expected || static_cast<uint32_t>(item.crc) != h.crc) return ZipResult::CrcMismatch;
  return ZipResult::Ok;
}

ZipResult CZipReader::State::CheckEncryptionHeader(const CentralHeader& h, ItemStream& item) {
  // The last byte of the decrypted 12-byte header repeats the high byte of
  // the CRC-32 (of the DOS time when the sizes come after the data).
  if (item.remaining < 12) return ZipResult::ExtractFailed;
  const uint8_t* p = dataWindow.Get(file, fileSize, item.offset, 12);
  if (!p) return ZipResult::ExtractFailed;
  uint8_t header[12];
  decrypter.Reset(std::string());  // no operation ever sets a password
  decrypter.Decrypt(p, header, sizeof header);
  const uint8_t check =
      (h.flags & kFlagDataDescriptor) ? static_cast<uint8_t>(h.dosTime >> 8) : static_cast<uint8_t>(h.crc >> 24);
  if (header[11] != check) return ZipResult::BadPassword;
  item.offset += 12;
  item.remaining -= 12;
  if (decrypted.empty()) decrypted.resize(kDecryptBlock);
  return ZipResult::Ok;
}

const uint8_t* CZipReader::State::ReadData(ItemStream& item, size_t want, uint8_t* scratch, size_t* got) {
  const uint8_t* p = dataWindow.Stream(file, fileSize, item.offset, want, got);
  if (!p) return nullptr;
  if (item.encrypted) {
    decrypter.Decrypt(p, scratch, *got);
    p = scratch;
  }
  item.offset += static_cast<int64_t>(*got);
  item.remaining -= static_cast<uint32_t>(*got);
  return p;
}

ZipResult CZipReader::State::CopyStored(ItemStream& item, platform::File* out) {
  while (item.remaining > 0) {
    size_t got = 0;
    const uint8_t* p = ReadData(item, std::min<size_t>(item.remaining, kOutputBlock), output.data(), &got);
    if (!p) return ZipResult::ExtractFailed;
    const ZipResult written = item.Write(p, got, out);
    if (written != ZipResult::Ok) return written;
  }
  return ZipResult::Ok;
}

bool CZipReader::State::ReadyInflater() {
  if (inflaterReady) return inflateReset(&inflater) == Z_OK;
  inflater = z_stream{};
  if (inflateInit2(&inflater, -MAX_WBITS) != Z_OK) return false;
  inflaterReady = true;
  return true;
}

ZipResult CZipReader::State::Inflate(ItemStream& item, platform::File* out) {
  if (!ReadyInflater()) return ZipResult::ExtractFailed;
  inflater.avail_in = 0;
  bool ended = false;
  while (!ended) {
    const ZipResult filled = InflateBlock(item, &ended);
    if (filled != ZipResult::Ok) return filled;
    const size_t n = kOutputBlock - inflater.avail_out;
    if (n == 0) continue;
    const ZipResult written = item.Write(output.data(), n, out);
    if (written != ZipResult::Ok) return written;
  }
  return ZipResult::Ok;
}

ZipResult CZipReader::State::InflateBlock(ItemStream& item, bool* ended) {
  inflater.next_out = output.data();
  inflater.avail_out = static_cast<uInt>(kOutputBlock);
  while (inflater.avail_out > 0 && !*ended) {
    if (inflater.avail_in == 0 && item.remaining > 0) {
      const size_t want = item.encrypted ? std::min<size_t>(item.remaining, kDecryptBlock) : item.remaining;
      size_t got = 0;
      const uint8_t* p = ReadData(item, want, decrypted.data(), &got);
      if (!p) return ZipResult::ExtractFailed;
      inflater.next_in = const_cast<Bytef*>(p);
      inflater.avail_in = static_cast<uInt>(got);
    }
    const int rc = inflate(&inflater, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      *ended = true;
    } else if (rc != Z_OK) {
      // Z_BUF_ERROR here means the compressed data ran out before the
      // stream's end; anything else is damaged data.
      return ZipResult::ExtractFailed;
    }
  }
  return ZipResult::Ok;
}

ZipResult CZipReader::CheckItem(CZipReader* zip, int32_t index, int64_t* first, int64_t* end) {
  if (!zip) return Remember(ZipResult::BadArgument);
  if (zip->m_kind != kReaderKind) return Remember(ZipResult::WrongHandle);
  return Remember(zip->DoCheckItem(index, first, end));
}

// The span reaches from the local header to the end of the data (and a
// data descriptor after it). Where the local header does not read, its
// extra field's length is not known: the span then covers the most it
// could be.
ZipResult CZipReader::DoCheckItem(int32_t index, int64_t* first, int64_t* end) {
  State& s = *m_state;
  if (index < 0 || index >= s.itemCount) return ZipResult::BadArgument;
  ZipItem item;
  const ZipResult got = DoGetItem(index, &item);
  const bool located = got == ZipResult::Ok || got == ZipResult::CorruptHeader || got == ZipResult::ReadFailed;
  const CentralHeader& h = got == ZipResult::Ok ? s.cachedHeader : s.current;
  const int64_t local = int64_t{h.localHeaderOffset} + s.bytesBefore;
  const int64_t trailer = (h.flags & kFlagDataDescriptor) ? 24 : 0;
  const int64_t dataEnd = got == ZipResult::Ok ? s.cachedDataOffset + h.compressedSize
                                               : local + kLocalHeaderSize + h.nameLength + 65535 + h.compressedSize;
  if (located && first) *first = std::min(local, s.fileSize);
  if (located && end) *end = std::min(dataEnd + trailer, s.fileSize);
  if (got != ZipResult::Ok) return got;
  if (item.attributes & platform::kAttributeDirectory) return ZipResult::Ok;
  return s.StreamItem(h, s.cachedDataOffset, nullptr);
}

ZipResult CZipReader::Close(CZipReader* zip) {
  if (!zip) return Remember(ZipResult::BadArgument);
  if (zip->m_kind != kReaderKind) return Remember(ZipResult::WrongHandle);
  delete zip;
  return Remember(ZipResult::Ok);
}

}  // namespace VodoZorezire
