// Block maps of a release: staged, then put beside the files, named by content.
#include "publish/block_maps.h"

#include <cstdio>

#include "run/body_digest.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/sha256.h"
#include "publish/release_folder.h"
#include "support/file_utils.h"

namespace tarvo_publish {

namespace {

// The name is relative to the files' folder, with '/' separators, and comes only from the file's
// SHA-256, so two files with the same content share one map name. Join turns the separators into
// native ones when a path is made.
std::string MapName(const std::string& fileSha256) {
  return std::string(VodoZorezire::kBlockMapFolder) + "/" + fileSha256 + ".map";
}

std::string DigestOf(const std::string& bytes) {
  platform::Sha256 sha256;
  sha256.Update(bytes.data(), bytes.size());
  return VodoZorezire::Sha256Hex(sha256.Final());
}

// Bytes go to path + ".new" and are moved over path only once every byte is written and the file
// is closed, so path holds either its old content or all of the new bytes. On any failure the
// temporary file is deleted and path is left untouched.
bool WriteReplacing(const std::string& path, const std::string& bytes) {
  const std::string temp = path + ".new";
  VodoZorezire::CreateParentDirectories(path);
  platform::File file;
  if (!file.Open(temp, platform::File::WriteTruncate)) return false;
  const bool written = file.Write(bytes.data(), bytes.size());
  file.Close();
  if (written && platform::MoveReplace(temp, path)) return true;
  platform::DeleteFileAt(temp);
  return false;
}

// Every kind of failure gives an empty string: a missing file, an empty file, one that cannot be
// opened, or a short read. Callers therefore treat all of these as no usable map.
std::string ReadAll(const std::string& path) {
  std::string bytes;
  platform::File file;
  const int64_t size = platform::FileSize64(path);
  if (size <= 0 || !file.Open(path, platform::File::ReadExisting)) return bytes;
  bytes.resize(static_cast<size_t>(size));
  if (file.Read(&bytes[0], bytes.size()) != size) bytes.clear();
  return bytes;
}

}  // namespace

// The bound is inclusive: a file of exactly kBlockMapMinFileSize bytes gets a map.
bool WantsBlockMap(uint64_t fileSize) { return fileSize >= VodoZorezire::kBlockMapMinFileSize; }

bool StoreBlockMap(const std::string& filesDir, const std::string& stagedPath, const std::string& fileSha256,
                   const VodoZorezire::BlockMap& map, PublishedMap& published, std::string& error) {
  // Name and digest are set before any write, so on success published describes the map whether it
  // was staged or already in place. Clearing staged keeps PlaceBlockMap from moving a path left by
  // an earlier use of published.
  const std::string bytes = VodoZorezire::SerializeBlockMap(map);
  published.name = MapName(fileSha256);
  published.sha256 = DigestOf(bytes);
  published.staged.clear();
  // A map of this content already in place is this map: left as it is, so
  // a server never sees it rewritten.
  if (ReadAll(Join(filesDir, published.name)) == bytes) return true;
  // Like the files, a new map waits beside the release until the publish
  // goes live, so that a publish that fails leaves the release as it was.
  if (WriteReplacing(stagedPath, bytes)) {
    // Only here is staged set, and only after the whole map has been written.
    published.staged = stagedPath;
    return true;
  }
  error = "cannot write " + stagedPath + ": " + platform::SystemErrorMessage(platform::LastErrorCode());
  return false;
}

bool KeepBlockMap(const std::string& filesDir, const std::string& stagedPath, const std::string& publishedFile,
                  const std::string& fileSha256, PublishedMap& published, std::string& error) {
  // The published map is reused only when it parses and records the published file's current size.
  // Otherwise the file is mapped again and handed to StoreBlockMap, which stages the new map
  // because its bytes differ from what stands.
  const std::string path = Join(filesDir, MapName(fileSha256));
  const std::string bytes = ReadAll(path);
  VodoZorezire::BlockMap map;
  if (VodoZorezire::ParseBlockMap(bytes, &map, nullptr) &&
      map.fileSize == static_cast<uint64_t>(platform::FileSize64(publishedFile))) {
    published.name = MapName(fileSha256);
    published.sha256 = DigestOf(bytes);
    return true;
  }
  if (!VodoZorezire::MapFile(publishedFile, &map)) {
    error = "cannot read " + publishedFile + ": " + platform::SystemErrorMessage(platform::LastErrorCode());
    return false;
  }
  return StoreBlockMap(filesDir, stagedPath, fileSha256, map, published, error);
}

// Must run after StoreBlockMap or KeepBlockMap and before the staging folder is removed, because
// staged points into it.
bool PlaceBlockMap(const std::string& filesDir, const PublishedMap& published, std::string& error) {
  if (published.staged.empty()) return true;
  const std::string target = Join(filesDir, published.name);
  VodoZorezire::CreateParentDirectories(target);
  if (platform::MoveReplace(published.staged, target)) return true;
  error = "cannot replace " + target + ": " + platform::SystemErrorMessage(platform::LastErrorCode());
  return false;
}

}  // namespace tarvo_publish
