// Reads in place: an object found once, then read without looking it up again and without copying
// what the caller only looks at.
#include <algorithm>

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
  const SeqTree::Node* root = seq.first();
  while (root && root->p) root = root->p;
  visible_runs(root, f);
}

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

void Document::for_each_entry(const ObjRef& map, EntryVisitor f) const {
  if (!map.obj || map.type != ObjType::Map) return;
  for (const auto& [key, reg] : map.obj->map) {
    if (reg.empty()) continue;
    const Entry& e = reg.front();
    if (!e.value.make) {
      f(key, &e.value.scalar, nullptr);
    } else if (const Object* o = made_by(*impl_->ops, e)) {
      ObjRef child = make_ref(o, e.id);
      f(key, nullptr, &child);
    }
  }
}

void Document::for_each_element(const ObjRef& list, FunctionRef<void(const Scalar*)> f) const {
  if (!list.obj || list.type != ObjType::List) return;
  const Object& o = *list.obj;
  for_each_visible_run(*o.seq, [&](const SeqTree::Node& n) {
    for (uint64_t off = 0; off < n.len; ++off) {
      // One call per visible element, so a caller may count places.
      auto it = o.elems.find(OpId{n.ctr + off, n.actor});
      const Entry* e = it == o.elems.end() || it->second.empty() ? nullptr : &it->second.front();
      f(e && !e->value.make ? &e->value.scalar : nullptr);
    }
  });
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

std::string Document::text(const ObjRef& text) const {
  std::string out;
  if (!text.obj || text.type != ObjType::Text) return out;
  out.reserve(text.obj->seq->visible());
  for_each_visible_run(*text.obj->seq, [&](const SeqTree::Node& n) {
    // Most runs are ASCII: those are narrowed a byte per character in one pass, and only a run
    // that turns out not to be is encoded again character by character.
    size_t at = out.size();
    out.resize(at + n.chars.size());
    char* to = out.data() + at;
    char32_t seen = 0;
    for (size_t i = 0; i < n.chars.size(); ++i) {
      seen |= n.chars[i];
      to[i] = static_cast<char>(n.chars[i]);
    }
    if (seen < 0x80) return;
    out.resize(at);
    for (char32_t c : n.chars) codec::utf8_append(out, c);
  });
  return out;
}

std::vector<MarkSpan> Document::marks(const ObjRef& text) const {
  if (!text.obj || text.type != ObjType::Text) return {};
  return impl_->ops->marks(*text.obj);
}

void Document::marks(const ObjRef& text, std::vector<MarkSpan>& out) const {
  if (!text.obj || text.type != ObjType::Text) {
    out.clear();
    return;
  }
  impl_->ops->marks(*text.obj, out);
}

}  // namespace pelto::crdt
