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

// What a store takes from documents (blobs a peer wrote): at most `per_blob` bytes for one blob and
// `total` bytes in all, so a document does not decide how much this machine writes.
struct TakeBounds {
  uint64_t per_blob = uint64_t{64} << 20;
  uint64_t total = uint64_t{1} << 30;
};

// A store in one directory, made when the first blob is put. A Store is a handle, as a pointer is:
// copies reach the same store, and a const handle may still put blobs into it.
class Store {
 public:
  explicit Store(std::filesystem::path dir, TakeBounds bounds = {});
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
  // Copies one blob the document carries into the store, for an edit or a person's action that
  // needs it; opening or reading a document takes none. Not found: the document lacks it, or its
  // bytes do not match its name. Refused: it holds more than the per-blob bound, or it would take
  // the store (with its copies) past its total. A blob already in place is neither written nor counted.
  Result<void> take(const crdt::Document& doc, const model::Model& model, std::string_view hash) const;

 private:
  struct KnownFiles;
  bool known(std::string_view hash) const;
  void remember(std::string_view hash) const;

  std::filesystem::path dir_;
  TakeBounds bounds_;
  // Files known to be in place, so reopening a document does not touch the disk again.
  std::shared_ptr<KnownFiles> known_;
};

}  // namespace pelto::blobstore
