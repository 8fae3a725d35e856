#include "interfaces/crdt/seq_tree.h"

namespace pelto::crdt {

void SeqTree::pull(Node* n) {
  n->sum_all = n->len + all(n->l) + all(n->r);
  n->sum_vis = (n->vis ? n->len : 0) + vis(n->l) + vis(n->r);
}

void SeqTree::pull_up(Node* n) {
  for (; n; n = n->p) pull(n);
}

uint64_t SeqTree::store_chars(std::u32string_view chars) {
  if (chars.empty()) return kNoChars;
  uint64_t at = chars_.size();
  chars_.append(chars);
  return at;
}

SeqTree::Node* SeqTree::make(uint32_t actor, uint64_t ctr, uint64_t len, bool v, uint64_t chars_at) {
  Node& n = pool_.emplace_back();
  seed_ ^= seed_ << 13;
  seed_ ^= seed_ >> 17;
  seed_ ^= seed_ << 5;
  n.prio = seed_;
  n.actor = actor;
  n.ctr = ctr;
  n.len = len;
  n.vis = v;
  n.chars_at = chars_at;
  pull(&n);
  if (by_actor_.size() <= actor) by_actor_.resize(actor + 1);
  by_actor_[actor].put(ctr, &n);
  return &n;
}

SeqTree::Node* SeqTree::merge(Node* a, Node* b) {
  if (!a) return b;
  if (!b) return a;
  if (a->prio > b->prio) {
    a->r = merge(a->r, b);
    a->r->p = a;
    pull(a);
    return a;
  }
  b->l = merge(a, b->l);
  b->l->p = b;
  pull(b);
  return b;
}

// Splits so that `a` holds the first k elements; k must fall on a run boundary.
void SeqTree::split(Node* t, uint64_t k, Node*& a, Node*& b) {
  if (!t) {
    a = b = nullptr;
    return;
  }
  if (k <= all(t->l)) {
    Node* l;
    split(t->l, k, a, l);
    t->l = l;
    if (l) l->p = t;
    pull(t);
    b = t;
    if (a) a->p = nullptr;
    t->p = nullptr;
  } else {
    Node* r;
    split(t->r, k - all(t->l) - t->len, r, b);
    t->r = r;
    if (r) r->p = t;
    pull(t);
    a = t;
    if (b) b->p = nullptr;
    t->p = nullptr;
  }
}

uint64_t SeqTree::total_before(Node* n) const {
  uint64_t s = all(n->l);
  for (Node* c = n; c->p; c = c->p)
    if (c->p->r == c) s += all(c->p->l) + c->p->len;
  return s;
}

size_t SeqTree::visible_before(const Pos& p) const {
  Node* n = p.node;
  uint64_t s = vis(n->l) + (n->vis ? p.off : 0);
  for (Node* c = n; c->p; c = c->p)
    if (c->p->r == c) s += vis(c->p->l) + (c->p->vis ? c->p->len : 0);
  return s;
}

void SeqTree::insert_at(uint64_t k, Node* n) {
  Node *a, *b;
  split(root_, k, a, b);
  root_ = merge(merge(a, n), b);
  root_->p = nullptr;
}

SeqTree::Node* SeqTree::split_node(Node* n, uint64_t off) {
  uint64_t k = total_before(n) + off;
  const uint64_t tail_chars = n->chars_at == kNoChars ? kNoChars : n->chars_at + off;
  Node* t = make(n->actor, n->ctr + off, n->len - off, n->vis, tail_chars);
  n->len = off;
  pull_up(n);
  insert_at(k, t);
  return t;
}

SeqTree::Node* SeqTree::first() const {
  Node* n = root_;
  if (!n) return nullptr;
  while (n->l) n = n->l;
  return n;
}

SeqTree::Node* SeqTree::next(Node* n) {
  if (n->r) {
    n = n->r;
    while (n->l) n = n->l;
    return n;
  }
  while (n->p && n->p->r == n) n = n->p;
  return n->p;
}

SeqTree::Node* SeqTree::prev(Node* n) {
  if (n->l) {
    n = n->l;
    while (n->r) n = n->r;
    return n;
  }
  while (n->p && n->p->l == n) n = n->p;
  return n->p;
}

SeqTree::Pos SeqTree::find_visible(size_t index) const {
  Node* n = root_;
  uint64_t i = index;
  while (n) {
    if (i < vis(n->l)) {
      n = n->l;
      continue;
    }
    i -= vis(n->l);
    if (n->vis) {
      if (i < n->len) return {n, i};
      i -= n->len;
    }
    n = n->r;
  }
  return {};
}

std::optional<SeqTree::Pos> SeqTree::find(const OpId& id) const {
  // Typing asks for the run it just extended, and for an id past everything its actor made.
  if (Node* n = last_found_;
      n && n->actor == id.actor && id.counter >= n->ctr && id.counter < n->ctr + n->len)
    return Pos{n, id.counter - n->ctr};
  if (id.actor >= by_actor_.size()) return std::nullopt;
  auto& runs = by_actor_[id.actor];
  if (runs.empty()) return std::nullopt;
  if (Node* latest = runs.last().value; id.counter >= latest->ctr + latest->len) return std::nullopt;
  auto* e = runs.floor(id.counter);
  if (!e) return std::nullopt;
  Node* n = e->value;
  if (id.counter >= n->ctr + n->len) return std::nullopt;
  last_found_ = n;
  return Pos{n, id.counter - n->ctr};
}

bool SeqTree::contains_range(const OpId& first, uint64_t len) const {
  uint64_t c = first.counter, end = first.counter + len;
  while (c < end) {
    auto p = find({c, first.actor});
    if (!p) return false;
    c = p->node->ctr + p->node->len;
  }
  return true;
}

void SeqTree::integrate(const OpId& ref, const OpId& first_id, uint64_t len, std::u32string_view chars) {
  // The element after which the scan starts.
  Node* cur = nullptr;
  uint64_t off = 0;
  if (ref.is_null()) {
    cur = first();
  } else {
    Pos p = *find(ref);
    if (p.off + 1 < p.node->len) {
      cur = p.node;
      off = p.off + 1;
    } else {
      cur = next(p.node);
    }
  }
  // Skip elements with greater ids: later inserts at the same place and what follows them.
  while (cur && greater({cur->ctr + off, cur->actor}, first_id)) {
    cur = next(cur);
    off = 0;
  }
  Node* before;
  if (cur && off > 0) {
    before = cur;
    cur = split_node(cur, off);
  } else {
    before = cur ? prev(cur) : nullptr;
    if (!cur) {
      before = root_;
      if (before)
        while (before->r) before = before->r;
    }
  }
  // Typing: extend the run we append to when ids continue it, and its characters were the last
  // stored (else the run would have to move: typing in two places by turns would copy both runs
  // on every keystroke).
  if (before && before->vis && before->actor == first_id.actor &&
      before->ctr + before->len == first_id.counter &&
      (chars.empty() ? before->chars_at == kNoChars
                     : before->chars_at != kNoChars && before->chars_at + before->len == chars_.size())) {
    before->len += len;
    chars_.append(chars);
    pull_up(before);
    return;
  }
  uint64_t k = cur ? total_before(cur) : all(root_);
  insert_at(k, make(first_id.actor, first_id.counter, len, true, store_chars(chars)));
}

uint64_t SeqTree::set_visible(const OpId& first_id, uint64_t len, bool v) {
  uint64_t c = first_id.counter, end = first_id.counter + len, changed = 0;
  while (c < end) {
    Pos p = *find({c, first_id.actor});
    Node* n = p.node;
    uint64_t take = std::min(n->len - p.off, end - c);
    if (n->vis != v) {
      if (p.off > 0) n = split_node(n, p.off);
      if (n->len > take) split_node(n, take);
      n->vis = v;
      pull_up(n);
      changed += take;
    }
    c += take;
  }
  return changed;
}

void SeqTree::assign(std::span<const Run> runs) {
  // A treap over the runs in order: each node's parent is the nearest run before or after it with
  // a higher priority (a stack of the right spine), so the tree is built in linear time.
  std::vector<Node*> spine;
  size_t total = 0;
  for (const Run& run : runs) total += run.chars.size();
  chars_.reserve(chars_.size() + total);
  for (const Run& run : runs) {
    Node* n = make(run.actor, run.ctr, run.len, run.vis, store_chars(run.chars));
    Node* last = nullptr;
    while (!spine.empty() && spine.back()->prio < n->prio) {
      last = spine.back();
      spine.pop_back();
    }
    n->l = last;
    if (last) last->p = n;
    if (!spine.empty()) {
      spine.back()->r = n;
      n->p = spine.back();
    }
    spine.push_back(n);
  }
  if (spine.empty()) return;
  root_ = spine.front();
  // Sums bottom-up: children before parents, in post-order without recursion.
  std::vector<Node*> order{root_};
  for (size_t i = 0; i < order.size(); ++i) {
    if (order[i]->l) order.push_back(order[i]->l);
    if (order[i]->r) order.push_back(order[i]->r);
  }
  for (auto it = order.rbegin(); it != order.rend(); ++it) pull(*it);
}

}  // namespace pelto::crdt
