/*
 * Keeps blobs as files named by the SHA-256 hex of their contents. put and take write through
 * write_file, which fills a temporary file and renames it over the target; read accepts a file
 * only when its bytes hash to its name, and get and contains build on read. A KnownFiles record
 * shared by every copy of a Store caches hashes confirmed on disk and counts the bytes take has
 * written against the total bound.
 */
#include "interfaces/docmodel/blobstore.h"

#include <cstdlib>
#include <fstream>
#include <limits>
#include <mutex>
#include <random>
#include <set>
#include <system_error>
#include <unistd.h>
#include <utility>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "interfaces/base/byte_size.h"
#include "interfaces/docmodel/schema.h"

namespace pelto::blobstore {

namespace fs = std::filesystem;

// For SHA-256 len comes back as 32, giving 64 hex characters, the form is_hash accepts.
std::string hash_bytes(std::span<const uint8_t> bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_sha256(), nullptr);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(len * 2);
  for (unsigned i = 0; i < len; ++i) {
    out += kHex[digest[i] >> 4];
    out += kHex[digest[i] & 15];
  }
  return out;
}

// Uppercase digits fail here, so a name is only looked up in the lowercase form hash_bytes
// produces.
bool is_hash(std::string_view text) {
  if (text.size() != 64) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

namespace {

Result<void> write_file(const fs::path& target, std::span<const uint8_t> bytes) {
  std::error_code ec;
  fs::create_directories(target.parent_path(), ec);
  if (ec) return failf("cannot create the blob store {}: {}", target.parent_path().string(), ec.message());
  std::random_device rd;
  fs::path tmp = target;
  // The process id and a random suffix keep concurrent writers of the same blob, in this or other
  // processes, from sharing a temporary file; rename then swaps the whole file in at once, so
  // readers see either no file or the full one.
  tmp += fmt::format(".{}.{:x}.tmp", ::getpid(), rd());
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.flush();
    if (!out) {
      fs::remove(tmp, ec);
      return failf("cannot write the blob {}", target.string());
    }
  }
  fs::rename(tmp, target, ec);
  if (ec) {
    fs::remove(tmp, ec);
    return failf("cannot put the blob {} in place: {}", target.string(), ec.message());
  }
  return {};
}

}  // namespace

struct Store::KnownFiles {
  std::mutex mutex;
  std::set<std::string, std::less<>> hashes;
  uint64_t taken = 0;  // bytes written by take()
};

Store::Store(fs::path dir, TakeBounds bounds)
    : dir_(std::move(dir)), bounds_(bounds), known_(std::make_shared<KnownFiles>()) {}

// An unset, empty or relative XDG_DATA_HOME is ignored; with no usable HOME either, the store
// falls under /tmp.
Store Store::for_user() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && *xdg && fs::path(xdg).is_absolute()) return Store(fs::path(xdg) / "pelto" / "blobs");
  const char* home = std::getenv("HOME");
  return Store(fs::path(home && *home ? home : "/tmp") / ".local" / "share" / "pelto" / "blobs");
}

bool Store::known(std::string_view hash) const {
  std::lock_guard lock(known_->mutex);
  return known_->hashes.contains(hash);
}

void Store::remember(std::string_view hash) const {
  std::lock_guard lock(known_->mutex);
  known_->hashes.emplace(hash);
}

bool Store::contains(std::string_view hash) const { return get(hash).has_value(); }

// get re-reads and re-hashes any file already present, so one that is missing or whose bytes do
// not match is written again.
Result<std::string> Store::put(std::span<const uint8_t> bytes) const {
  std::string hash = hash_bytes(bytes);
  if (known(hash)) return hash;
  if (!get(hash)) PELTO_CHECK(write_file(dir_ / hash, bytes), "store a blob");
  remember(hash);
  return hash;
}

std::optional<crdt::Bytes> Store::get(std::string_view hash) const {
  auto bytes = read(hash, std::numeric_limits<uint64_t>::max());
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

Result<crdt::Bytes> Store::read(std::string_view hash, uint64_t max_bytes) const {
  auto missing = [&] { return fail(Error::not_found(fmt::format("no blob {} in the store", hash))); };
  if (!is_hash(hash)) return missing();
  std::ifstream in(dir_ / std::string(hash), std::ios::binary | std::ios::ate);
  if (!in) return missing();
  // The size is that of the open file and no more than that is read, whatever happens to the file.
  auto end = in.tellg();
  if (end < 0) return missing();
  auto size = static_cast<uint64_t>(end);
  if (size > max_bytes)
    return fail(Error::refused(
        fmt::format("the blob {} holds {} bytes, more than {}", hash, size, byte_size_text(max_bytes))));
  crdt::Bytes bytes(static_cast<size_t>(size));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
  // A file that shrank since it was opened fails the read; one whose bytes changed fails the hash
  // check; both read as missing.
  if (!in || hash_bytes(bytes) != hash) return missing();
  return bytes;
}

Result<void> Store::take(const crdt::Document& doc, const model::Model& model, std::string_view hash) const {
  auto missing = [&] { return fail(Error::not_found(fmt::format("the document carries no blob {}", hash))); };
  if (!is_hash(hash) || !model.blobs) return missing();
  if (known(hash)) return {};
  auto v = doc.get(*model.blobs, hash);
  auto bytes = v && v->scalar() ? std::get_if<crdt::Bytes>(v->scalar()) : nullptr;
  if (!bytes) return missing();
  if (bytes->size() > bounds_.per_blob)
    return fail(Error::refused(fmt::format("the blob {} holds {} bytes, more than the {} one blob may take",
                                           hash, bytes->size(), byte_size_text(bounds_.per_blob))));
  if (hash_bytes(*bytes) != hash) return missing();
  // A copy already on disk costs nothing against the total.
  if (get(hash)) {
    remember(hash);
    return {};
  }
  {
    std::lock_guard lock(known_->mutex);
    // The room is reserved under the lock before writing, so takes racing in this process cannot
    // together exceed total; e.g. with total 1024 and taken 1000, a 30-byte blob is refused
    // because 30 > 24.
    if (bytes->size() > bounds_.total - known_->taken)  // taken never passes total
      return fail(
          Error::refused(fmt::format("taking the blob {} would pass the {} this store takes from documents",
                                     hash, byte_size_text(bounds_.total))));
    known_->taken += bytes->size();
  }
  auto written = write_file(dir_ / std::string(hash), *bytes);
  if (!written) {
    std::lock_guard lock(known_->mutex);
    // A failed write returns its reservation, so those bytes are not counted.
    known_->taken -= bytes->size();
    return fail(std::move(written.error()).context("take a document's blob into the store"));
  }
  remember(hash);
  return {};
}

}  // namespace pelto::blobstore
