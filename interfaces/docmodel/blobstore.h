#pragma once
// Content-addressed bytes on this machine, one file per content hash (64 lowercase hex digits of
// the SHA-256) in the store's directory. Files are written whole (a temporary file renamed into
// place) and checked against their name when read, so a torn or altered file reads as missing.
// Safe to use from several processes.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "interfaces/base/error.h"
#include "interfaces/crdt/document.h"

namespace pelto::model {
struct Model;
}

namespace pelto::blobstore {

std::string hash_bytes(std::span<const uint8_t> bytes);
bool is_hash(std::string_view text);  // 64 lowercase hex digits

// A store in one directory, made when the first blob is put. A Store is a handle, as a pointer is:
// copies reach the same store, and a const handle may still put blobs into it.
class Store {
 public:
  explicit Store(std::filesystem::path dir);
  // The user's store: $XDG_DATA_HOME/pelto/blobs (an absolute XDG_DATA_HOME only), else
  // ~/.local/share/pelto/blobs.
  static Store for_user();

  const std::filesystem::path& dir() const { return dir_; }
  Result<std::string> put(std::span<const uint8_t> bytes) const;  // the content hash
  std::optional<crdt::Bytes> get(std::string_view hash) const;
  // The blob's bytes when it holds at most `max_bytes`; a larger blob is refused (is_refused())
  // before any of it is read. Missing, unreadable or altered: not_found.
  Result<crdt::Bytes> read(std::string_view hash, uint64_t max_bytes) const;
  bool contains(std::string_view hash) const;
  // Copies every blob the document carries into the store (those it lacks); returns how many.
  // A blob whose bytes do not match its name is left out.
  Result<size_t> absorb(const crdt::Document& doc, const model::Model& model) const;

 private:
  struct KnownFiles;
  bool known(std::string_view hash) const;
  void remember(std::string_view hash) const;

  std::filesystem::path dir_;
  // Files known to be in place, so reopening a document does not touch the disk again.
  std::shared_ptr<KnownFiles> known_;
};

}  // namespace pelto::blobstore
