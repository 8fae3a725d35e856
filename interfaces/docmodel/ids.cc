/*
 * Builds the ids IdGen mints: the two-argument constructor fixes a prefix of the first 8
 * characters of the actor's digest, a dash, the base and a dot, and mint appends a counter that
 * starts at 0. seeded_id_gen takes its base from the document's change and pending-operation
 * counts, while the one-argument constructor uses a random base.
 */
#include "interfaces/docmodel/ids.h"

#include <random>

#include <fmt/format.h>

#include "interfaces/docmodel/blobstore.h"

namespace pelto::model {

namespace {

std::string tag_of(std::string_view actor_hex) {
  auto digest =
      blobstore::hash_bytes(std::span(reinterpret_cast<const uint8_t*>(actor_hex.data()), actor_hex.size()));
  return digest.substr(0, 8);
}

std::string random_base() {
  std::random_device rd;
  // The first draw is shifted into the high half and the second is XORed over it; the base then
  // prints as "r" followed by lowercase hex.
  uint64_t r = (uint64_t(rd()) << 32) ^ rd();
  return fmt::format("r{:x}", r);
}

}  // namespace

IdGen::IdGen(std::string_view actor_hex) : IdGen(actor_hex, random_base()) {}

IdGen::IdGen(std::string_view actor_hex, std::string base)
    : prefix_(fmt::format("{}-{}.", tag_of(actor_hex), base)) {}

std::string IdGen::mint() { return prefix_ + std::to_string(next_++); }

IdGen seeded_id_gen(const crdt::Document& doc) {
  return IdGen(doc.actor().hex(), fmt::format("{}x{}", doc.change_count(), doc.pending_ops()));
}

}  // namespace pelto::model
