/*
 * Lays the folio schema over a CRDT document and opens it again. `create` writes the genesis
 * change under the fixed genesis actor at time 0: a random identity, three regions that each hold
 * an order list and a blocks map, the containers, and the six built-in styles. It then commits,
 * restores the caller's actor and reopens through `open`. `open` only looks up object ids and
 * leaves any missing or mistyped child empty, so documents that lack some containers still open.
 * `document_id` and `same_document` compare identities to decide whether two documents may merge.
 */
#include "interfaces/docmodel/schema.h"

#include <algorithm>

#include <fmt/format.h>
#include <openssl/rand.h>

#include "interfaces/base/log.h"

namespace pelto::model {

namespace {

// Gives an id only when the value is an object of the wanted type; a scalar, or an object of
// another type, gives nothing.
std::optional<crdt::ObjId> child(const crdt::Document& doc, const crdt::ObjId& map, std::string_view k,
                                 crdt::ObjType type) {
  auto v = doc.get(map, k);
  if (!v || !v->is_object() || v->object_type != type) return std::nullopt;
  return *v->object();
}

// The properties of each built-in style, in the order of kBuiltinStyles.
struct BuiltinStyle {
  std::string_view name;
  double size;
  bool bold, italic;
};
// Matched to kBuiltinStyles by position, since write_genesis pairs entry i with style id i;
// reordering one array without the other gives styles the wrong properties.
constexpr std::array<BuiltinStyle, kBuiltinStyles.size()> kBuiltinProps = {{
    {"Body", 11.0, false, false},
    {"Heading 1", 24.0, true, false},
    {"Heading 2", 18.0, true, false},
    {"Heading 3", 14.0, true, false},
    {"List", 11.0, false, false},
    {"Quote", 11.0, false, true},
}};

// A random (version 4) UUID in its lower-case hyphenated form.
Result<std::string> new_document_id() {
  std::array<uint8_t, 16> b{};
  if (RAND_bytes(b.data(), static_cast<int>(b.size())) != 1)
    return fail("no random bytes for the document id");
  // Forces the version nibble to 4 and the top two bits of byte 8 to binary 10, the marks of a
  // random UUID; the other 122 bits stay random.
  b[6] = static_cast<uint8_t>((b[6] & 0x0f) | 0x40);
  b[8] = static_cast<uint8_t>((b[8] & 0x3f) | 0x80);
  std::string hex;
  for (size_t i = 0; i < b.size(); ++i) {
    // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping: 32 hex digits plus 4
    // hyphens, 36 characters.
    if (i == 4 || i == 6 || i == 8 || i == 10) hex += '-';
    hex += fmt::format("{:02x}", b[i]);
  }
  return hex;
}

// Each step returns on its first failure and leaves a partial pending change, which create rolls
// back.
Result<void> write_genesis(crdt::Document& doc) {
  PELTO_TRY(auto folio, doc.put_object(crdt::ObjId::root(), kRootKey, crdt::ObjType::Map), "root");
  PELTO_CHECK(doc.put(folio, key::schema, kSchemaVersion), "schema version");
  PELTO_TRY(auto id, new_document_id(), "document id");
  PELTO_CHECK(doc.put(folio, key::id, std::move(id)), "document id");
  for (Region r : kRegions) {
    PELTO_TRY(auto region, doc.put_object(folio, region_key(r), crdt::ObjType::Map), "region");
    PELTO_CHECK(doc.put_object(region, key::order, crdt::ObjType::List), "order");
    PELTO_CHECK(doc.put_object(region, key::blocks, crdt::ObjType::Map), "blocks");
  }
  for (auto k : {key::comments, key::changes, key::meta, key::notes, key::bookmarks, key::blobs}) {
    PELTO_CHECK(doc.put_object(folio, k, crdt::ObjType::Map), "container");
  }
  PELTO_CHECK(doc.put_object(folio, key::runs, crdt::ObjType::List), "runs");
  PELTO_TRY(const crdt::ObjId styles_obj, doc.put_object(folio, key::styles, crdt::ObjType::Map), "styles");
  for (size_t i = 0; i < kBuiltinStyles.size(); ++i) {
    const BuiltinStyle& s = kBuiltinProps[i];
    PELTO_TRY(auto style, doc.put_object(styles_obj, kBuiltinStyles[i], crdt::ObjType::Map), "style");
    PELTO_TRY(auto props, doc.put_object(style, key::props, crdt::ObjType::Map), "style props");
    PELTO_CHECK(doc.put(props, style_prop::name, std::string(s.name)), "style name");
    PELTO_CHECK(doc.put(props, style_prop::size, s.size), "style size");
    // Bold and italic are written only when true, because a missing flag reads as false; "Body"
    // gets only a name and a size.
    if (s.bold) PELTO_CHECK(doc.put(props, style_prop::bold, true), "style bold");
    if (s.italic) PELTO_CHECK(doc.put(props, style_prop::italic, true), "style italic");
  }
  return {};
}

}  // namespace

bool is_builtin_style(std::string_view style) {
  return std::find(kBuiltinStyles.begin(), kBuiltinStyles.end(), style) != kBuiltinStyles.end();
}

std::string_view region_key(Region region) {
  switch (region) {
    case Region::Body: return "body";
    case Region::Header: return "header";
    case Region::Footer: return "footer";
  }
  // Reached only for a value outside the enum, for example an integer cast to Region.
  return "body";
}

std::string_view region_name(Region region) {
  switch (region) {
    case Region::Body: return "Body";
    case Region::Header: return "Header";
    case Region::Footer: return "Footer";
  }
  return "Body";
}

std::optional<Region> region_from_name(std::string_view name) {
  for (Region r : kRegions)
    if (region_name(r) == name) return r;
  return std::nullopt;
}

Result<Model> open(const crdt::Document& doc, const crdt::ObjId& root) {
  auto v = doc.get(root, kRootKey);
  if (!v) return failf("the document has no \"{}\" key at its root", kRootKey);
  if (!v->is_object() || v->object_type != crdt::ObjType::Map)
    return failf("the document's \"{}\" key at its root is not a map", kRootKey);
  Model m;
  m.folio = *v->object();
  for (Region r : kRegions) {
    auto region = child(doc, m.folio, region_key(r), crdt::ObjType::Map);
    // A region that lacks its order list or its blocks map stays empty instead of making open
    // fail.
    if (!region) continue;
    auto order = child(doc, *region, key::order, crdt::ObjType::List);
    auto blocks = child(doc, *region, key::blocks, crdt::ObjType::Map);
    if (order && blocks) m.regions[static_cast<size_t>(r)] = BlockList{*region, *order, *blocks};
  }
  m.comments = child(doc, m.folio, key::comments, crdt::ObjType::Map);
  m.changes = child(doc, m.folio, key::changes, crdt::ObjType::Map);
  m.styles = child(doc, m.folio, key::styles, crdt::ObjType::Map);
  m.meta = child(doc, m.folio, key::meta, crdt::ObjType::Map);
  m.notes = child(doc, m.folio, key::notes, crdt::ObjType::Map);
  m.bookmarks = child(doc, m.folio, key::bookmarks, crdt::ObjType::Map);
  m.blobs = child(doc, m.folio, key::blobs, crdt::ObjType::Map);
  m.runs = child(doc, m.folio, key::runs, crdt::ObjType::List);
  return m;
}

Result<Model> create(crdt::Document& doc) {
  if (doc.get(crdt::ObjId::root(), kRootKey)) return failf("the document already has a \"{}\" key", kRootKey);
  // Without this check, the commit below would sweep the caller's pending operations into the
  // genesis change under the genesis actor.
  if (doc.pending_ops() > 0) return fail("the document has a pending change; commit it first");
  crdt::ActorId own = doc.actor();
  // A fixed actor, together with the message and time 0, marks the genesis change; the caller's
  // actor is restored on both the failure and the success path.
  doc.set_actor(crdt::ActorId::from_string(kGenesisActor));
  auto written = write_genesis(doc);
  if (!written) {
    doc.rollback();
    doc.set_actor(own);
    return fail(std::move(written.error()).context("write the genesis change"));
  }
  doc.commit(crdt::CommitOptions{std::string(kGenesisMessage), int64_t{0}});
  doc.set_actor(own);
  // Reopens from the root so that the handle holds the ids of the objects just written.
  return open(doc);
}

std::optional<std::string> document_id(const crdt::Document& doc) {
  auto folio = child(doc, crdt::ObjId::root(), kRootKey, crdt::ObjType::Map);
  if (!folio) return std::nullopt;
  auto v = doc.get(*folio, key::id);
  const crdt::Scalar* scalar = v ? v->scalar() : nullptr;
  const auto* text = scalar ? std::get_if<std::string>(scalar) : nullptr;
  if (!text) return std::nullopt;
  return *text;
}

Result<void> same_document(const crdt::Document& doc, const crdt::Document& other) {
  // Two empty optionals compare equal, so two documents without an identity may merge; one with an
  // identity and one without differ and fail.
  if (document_id(doc) != document_id(other)) return fail(std::string(kDifferentHistory));
  return {};
}

Result<crdt::Document> new_document(crdt::ActorId actor) {
  crdt::Document doc(std::move(actor));
  PELTO_CHECK(create(doc), "create a folio document");
  return doc;
}

}  // namespace pelto::model
