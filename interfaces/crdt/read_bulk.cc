// Reads in place: an object found once, then read without looking it up again and without copying
// what the caller only looks at.
#include <algorithm>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "interfaces/crdt/document.h"
#include "interfaces/crdt/document_impl.h"

namespace pelto::crdt {

namespace {

ObjRef make_ref(const Object* o, const OpId& id) { return ObjRef{o, id.counter, id.actor, o->type}; }

// The winning entry of a visible map key.
const Entry* winner(const ObjRef& map, std::string_view key) {
  if (!map.obj || map.type != ObjType::Map) return nullptr;
  auto it = map.obj->map.find(key);
  if (it == map.obj->map.end() || it->second.empty()) return nullptr;
  return &it->second.front();
}

const Object* made_by(const OpSet& ops, const Entry& e) { return e.made ? e.made : ops.object(e.id); }

// A map's visible keys in order with their winning values, as for_each_entry gives them.
template <class F>
void visit_entries(const OpSet& ops, const ObjRef& map, F&& f) {
  if (!map.obj || map.type != ObjType::Map) return;
  for (const auto& [key, reg] : map.obj->map) {
    if (reg.empty()) continue;
    const Entry& e = reg.front();
    if (!e.value.make) {
      f(std::string_view(key), &e.value.scalar, nullptr);
    } else if (const Object* o = made_by(ops, e)) {
      ObjRef child = make_ref(o, e.id);
      f(std::string_view(key), nullptr, &child);
    }
  }
}

// The visible runs of a subtree in order; a subtree of deleted elements only is passed over whole,
// so a much edited text costs what it shows, not what it once held.
template <class F>
void visible_runs(const SeqTree::Node* n, F& f) {
  while (n && n->sum_vis > 0) {
    visible_runs(n->l, f);
    if (n->vis) f(*n);
    n = n->r;
  }
}

template <class F>
void for_each_visible_run(const SeqTree& seq, F&& f) {
  visible_runs(seq.root(), f);
}

// Narrows characters to bytes sixteen at a time, as far as whole blocks of sixteen go; ORs every
// character into `seen` so the caller knows whether they were all ASCII (the bytes are right only
// then). Returns how many were done.
size_t narrow_ascii(const char32_t* from, char* to, size_t len, char32_t& seen) {
  size_t i = 0;
#if defined(__SSE2__)
  __m128i any = _mm_setzero_si128();
  for (; i + 16 <= len; i += 16) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 4));
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 8));
    __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i + 12));
    any = _mm_or_si128(any, _mm_or_si128(_mm_or_si128(a, b), _mm_or_si128(c, d)));
    __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i), bytes);
  }
  alignas(16) uint32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), any);
  seen |= lanes[0] | lanes[1] | lanes[2] | lanes[3];
#endif
  return i;
}

// How many objects ahead a bulk read asks for the memory of each step of its chain of pointers.
constexpr size_t kAhead = 8;

void prefetch(const void* p) { __builtin_prefetch(p); }

const Object* typed(const ObjRef& r, ObjType type) { return r.obj && r.type == type ? r.obj : nullptr; }

}  // namespace

std::optional<ObjRef> Document::ref(const ObjId& obj) const {
  auto id = impl_->ops->to_op_id(obj);
  const Object* o = id ? impl_->ops->object(*id) : nullptr;
  if (!o) return std::nullopt;
  return make_ref(o, *id);
}

ObjId Document::id(const ObjRef& obj) const { return impl_->ops->to_obj_id(OpId{obj.counter, obj.actor}); }

std::optional<ObjRef> Document::child(const ObjRef& map, std::string_view key, ObjType type) const {
  const Entry* e = winner(map, key);
  if (!e || e->value.make != type) return std::nullopt;
  const Object* o = made_by(*impl_->ops, *e);
  if (!o) return std::nullopt;
  return make_ref(o, e->id);
}

const Scalar* Document::scalar(const ObjRef& map, std::string_view key) const {
  const Entry* e = winner(map, key);
  return e && !e->value.make ? &e->value.scalar : nullptr;
}

void Document::for_each_entry(const ObjRef& map, EntryVisitor f) const { visit_entries(*impl_->ops, map, f); }

void Document::for_each_entry_of(std::span<const ObjRef> maps, MapsVisitor f) const {
  const size_t n = maps.size();
  for (size_t i = 0; i < n; ++i) {
    // A map object, then its keys (a small map's all lie side by side), before they are read.
    if (i + 2 * kAhead < n)
      if (const Object* o = typed(maps[i + 2 * kAhead], ObjType::Map)) prefetch(o);
    if (i + kAhead < n)
      if (const Object* o = typed(maps[i + kAhead], ObjType::Map); o && !o->map.empty()) {
        const char* at = reinterpret_cast<const char*>(o->map.front_data());
        const size_t bytes = std::min(o->map.front_run_size(), size_t{4}) * sizeof(*o->map.front_data());
        for (size_t line = 0; line < bytes; line += 64) prefetch(at + line);
      }
    // Visited here rather than through for_each_entry: one call per key instead of two.
    visit_entries(
        *impl_->ops, maps[i],
        [&](std::string_view key, const Scalar* scalar, const ObjRef* object) { f(i, key, scalar, object); });
  }
}

void Document::for_each_element(const ObjRef& list, FunctionRef<void(const Scalar*)> f) const {
  if (!list.obj || list.type != ObjType::List) return;
  const Object& o = *list.obj;
  // Element ids are gathered a batch at a time and their values looked up in a loop of their own,
  // so the lookups of one batch overlap instead of each waiting for the walk and the caller.
  constexpr size_t kBatch = 64;
  OpId ids[kBatch];
  const Scalar* values[kBatch];
  size_t count = 0;
  auto flush = [&] {
    for (size_t i = 0; i < count; ++i) {
      auto it = o.elems.find(ids[i]);
      const Entry* e = it == o.elems.end() || it->second.empty() ? nullptr : &it->second.front();
      values[i] = e && !e->value.make ? &e->value.scalar : nullptr;
    }
    // One call per visible element, so a caller may count places.
    for (size_t i = 0; i < count; ++i) f(values[i]);
    count = 0;
  };
  for_each_visible_run(*o.seq, [&](const SeqTree::Node& n) {
    for (uint64_t off = 0; off < n.len; ++off) {
      ids[count++] = OpId{n.ctr + off, n.actor};
      if (count == kBatch) flush();
    }
  });
  flush();
}

std::vector<ElemId> Document::element_ids(const ObjRef& list) const {
  std::vector<ElemId> out;
  if (!list.obj || list.type != ObjType::List) return out;
  out.reserve(list.obj->seq->visible());
  const auto& actors = impl_->actors;
  for_each_visible_run(*list.obj->seq, [&](const SeqTree::Node& n) {
    for (uint64_t off = 0; off < n.len; ++off)
      out.push_back(ElemId{n.ctr + off, ActorId{actors.bytes(n.actor)}});
  });
  return out;
}

std::optional<size_t> Document::index_of(const ObjRef& list, const ElemId& elem) const {
  if (!list.obj || list.type != ObjType::List) return std::nullopt;
  auto actor = impl_->actors.find(elem.actor.bytes);
  if (!actor) return std::nullopt;
  const SeqTree& seq = *list.obj->seq;
  auto p = seq.find(OpId{elem.counter, *actor});
  if (!p || !seq.is_visible(*p)) return std::nullopt;
  return seq.visible_before(*p);
}

namespace {
// The text's characters as UTF-8 in `out`, which is overwritten (its capacity kept).
void read_text_into(const ObjRef& text, std::string& out) {
  out.clear();
  if (!text.obj || text.type != ObjType::Text) return;
  out.reserve(text.obj->seq->visible());
  for_each_visible_run(*text.obj->seq, [&](const SeqTree::Node& n) {
    // Most runs are ASCII: those are narrowed a byte per character in one pass, and only a run
    // that turns out not to be is encoded again character by character.
    const std::u32string_view chars = text.obj->seq->chars(n);
    size_t at = out.size(), len = chars.size();
    out.resize(at + len);
    char* to = out.data() + at;
    const char32_t* from = chars.data();
    char32_t seen = 0;
    size_t i = narrow_ascii(from, to, len, seen);
    for (; i < len; ++i) {
      seen |= from[i];
      to[i] = static_cast<char>(from[i]);
    }
    if (seen < 0x80) return;
    out.resize(at);
    for (char32_t c : chars) codec::utf8_append(out, c);
  });
}
}  // namespace

std::string Document::text(const ObjRef& text) const {
  std::string out;
  read_text_into(text, out);
  return out;
}

std::vector<MarkSpan> Document::marks(const ObjRef& text) const {
  if (!text.obj || text.type != ObjType::Text) return {};
  return impl_->ops->marks(*text.obj);
}

void Document::read_texts(std::span<const ObjRef> texts, TextsVisitor f) const {
  const size_t n = texts.size();
  std::vector<MarkSpan> spans;
  std::string t;
  for (size_t i = 0; i < n; ++i) {
    // Each step of a text's chain (object, tree, root run, its characters and the mark
    // operations) is asked for a few texts before it is read.
    if (i + 3 * kAhead < n)
      if (const Object* o = typed(texts[i + 3 * kAhead], ObjType::Text)) prefetch(o);
    if (i + 2 * kAhead < n)
      if (const Object* o = typed(texts[i + 2 * kAhead], ObjType::Text); o && o->seq) {
        prefetch(o->seq.get());
        if (!o->marks.empty()) prefetch(o->marks.data());
      }
    if (i + kAhead < n)
      if (const Object* o = typed(texts[i + kAhead], ObjType::Text); o && o->seq && o->seq->root())
        prefetch(o->seq->root());
    if (i + kAhead / 2 < n)
      if (const Object* o = typed(texts[i + kAhead / 2], ObjType::Text); o && o->seq && o->seq->root())
        prefetch(o->seq->chars(*o->seq->root()).data());
    // One buffer for every text: a visitor that copies the text out leaves it to the next.
    read_text_into(texts[i], t);
    this->marks(texts[i], spans);
    f(i, std::move(t), spans);
  }
}

void Document::marks(const ObjRef& text, std::vector<MarkSpan>& out) const {
  if (!text.obj || text.type != ObjType::Text) {
    out.clear();
    return;
  }
  impl_->ops->marks(*text.obj, out);
}

}  // namespace pelto::crdt
