#include "interfaces/crdt/text_build.h"

#include <algorithm>

namespace pelto::crdt {

namespace {

constexpr uint32_t kNone = UINT32_MAX;

// Finds elements by id among one text's inserts, which are sorted by actor and, within an actor,
// by counter (an actor's counters only grow, so reading order is counter order).
class ElementIndex {
 public:
  ElementIndex(const std::vector<TextLog::Insert>& ins, size_t actor_count) : ins_(ins) {
    begin_.assign(actor_count + 1, 0);
    for (auto& i : ins) ++begin_[i.actor + 1];
    for (size_t a = 0; a < actor_count; ++a) begin_[a + 1] += begin_[a];
    order_.resize(ins.size());
    std::vector<uint32_t> next(begin_.begin(), begin_.end() - 1);
    for (uint32_t k = 0; k < ins.size(); ++k) order_[next[ins[k].actor]++] = k;
  }
  // Each actor's inserts take disjoint, growing counter ranges.
  bool distinct() const {
    for (size_t k = 1; k < order_.size(); ++k) {
      const auto &a = ins_[order_[k - 1]], &b = ins_[order_[k]];
      if (a.actor == b.actor && a.ctr + a.len > b.ctr) return false;
    }
    return true;
  }
  // Position in actor order of the insert holding (actor, ctr), or kNone.
  uint32_t find(uint32_t actor, uint64_t ctr) const {
    if (actor + 1 >= begin_.size()) return kNone;
    if (hint_ != kNone && holds(hint_, actor, ctr)) return hint_;
    if (hint_ != kNone && hint_ + 1 < order_.size() && holds(hint_ + 1, actor, ctr)) return ++hint_;
    auto first = order_.begin() + begin_[actor], last = order_.begin() + begin_[actor + 1];
    auto it = std::upper_bound(first, last, ctr, [&](uint64_t c, uint32_t k) { return c < ins_[k].ctr; });
    if (it == first) return kNone;
    uint32_t pos = static_cast<uint32_t>(it - order_.begin() - 1);
    if (!holds(pos, actor, ctr)) return kNone;
    hint_ = pos;
    return pos;
  }
  uint32_t insert_at(uint32_t pos) const { return order_[pos]; }
  size_t size() const { return order_.size(); }

 private:
  bool holds(uint32_t pos, uint32_t actor, uint64_t ctr) const {
    const auto& i = ins_[order_[pos]];
    return i.actor == actor && ctr >= i.ctr && ctr - i.ctr < i.len;
  }
  const std::vector<TextLog::Insert>& ins_;
  std::vector<uint32_t> begin_;
  std::vector<uint32_t> order_;
  mutable uint32_t hint_ = kNone;
};

}  // namespace

TextLog::Text& TextLog::text(const OpId& id) {
  // An operation mostly goes to the text the one before it went to.
  if (!last_ || !(last_id_ == id)) {
    last_ = &texts[id];
    last_id_ = id;
  }
  return *last_;
}

bool TextLog::insert(const OpId& obj, const OpId& id, const OpId& ref, const std::u32string& add) {
  Text& t = text(obj);
  // A reference precedes the insert and, as integrating relies on, has a smaller counter.
  if (!ref.is_null() && (!t.holds(ref) || ref.counter >= id.counter)) return false;
  if (add.empty() || chars.size() + add.size() > UINT32_MAX) return false;
  if (t.inserted.size() <= id.actor) t.inserted.resize(id.actor + 1, 0);
  if (id.counter <= t.inserted[id.actor]) return false;
  t.inserted[id.actor] = id.counter + add.size() - 1;
  if (!t.inserts.empty()) {
    Insert& last = t.inserts.back();
    if (last.actor == id.actor && last.ctr + last.len == id.counter && ref == OpId{id.counter - 1, id.actor} &&
        last.text_at + last.len == chars.size() && uint64_t{last.len} + add.size() <= UINT32_MAX) {
      last.len += static_cast<uint32_t>(add.size());
      chars += add;
      return true;
    }
  }
  t.inserts.push_back({id.counter, ref.counter, id.actor, ref.actor, static_cast<uint32_t>(add.size()),
                       static_cast<uint32_t>(chars.size())});
  chars += add;
  return true;
}

bool TextLog::erase(const OpId& obj, const OpId& first, uint64_t len) {
  Text& t = text(obj);
  if (!t.holds({first.counter + len - 1, first.actor})) return false;
  t.deletes.push_back({first.counter, len, first.actor});
  return true;
}

bool TextLog::mark(const OpId& obj, MarkOp mark) {
  Text& t = text(obj);
  for (const Anchor* a : {&mark.start, &mark.end})
    if ((a->kind == AnchorKind::Before || a->kind == AnchorKind::After) && !t.holds(a->elem)) return false;
  t.marks.push_back(std::move(mark));
  return true;
}

bool build_text(const TextLog::Text& log, const std::u32string& chars, const ActorTable& actors, SeqTree& seq,
                std::vector<MarkOp>& marks) {
  const auto& ins = log.inserts;
  const uint32_t n = static_cast<uint32_t>(ins.size());
  ElementIndex index(ins, actors.size());
  if (!index.distinct()) return false;
  // The element an id names: its insert and offset there (logging saw it inserted before use).
  auto inserted = [&](uint32_t actor, uint64_t ctr, uint32_t& which, uint64_t& off) {
    uint32_t pos = index.find(actor, ctr);
    if (pos == kNone) return false;
    which = index.insert_at(pos);
    off = ctr - ins[which].ctr;
    return true;
  };

  // The reference tree: each insert hangs off an element of an earlier insert (or the head, n).
  std::vector<uint32_t> parent(n);
  std::vector<uint64_t> parent_off(n, 0);
  std::vector<uint32_t> child_begin(n + 2, 0);
  for (uint32_t i = 0; i < n; ++i) {
    const auto& x = ins[i];
    if (x.ref_ctr == 0) {
      parent[i] = n;
    } else {
      if (!inserted(x.ref_actor, x.ref_ctr, parent[i], parent_off[i])) return false;
    }
    ++child_begin[parent[i] + 1];
  }
  for (uint32_t p = 0; p <= n; ++p) child_begin[p + 1] += child_begin[p];
  std::vector<uint32_t> children(n);
  {
    std::vector<uint32_t> next(child_begin.begin(), child_begin.end() - 1);
    for (uint32_t i = 0; i < n; ++i) children[next[parent[i]]++] = i;
  }
  auto id_greater = [&](uint64_t c1, uint32_t a1, uint64_t c2, uint32_t a2) {
    return c1 != c2 ? c1 > c2 : actors.rank(a1) > actors.rank(a2);
  };
  // Siblings by the element they follow, then by descending id.
  for (uint32_t p = 0; p <= n; ++p)
    if (child_begin[p + 1] - child_begin[p] > 1)
      std::sort(children.begin() + child_begin[p], children.begin() + child_begin[p + 1], [&](uint32_t a, uint32_t b) {
        if (parent_off[a] != parent_off[b]) return parent_off[a] < parent_off[b];
        return id_greater(ins[a].ctr, ins[a].actor, ins[b].ctr, ins[b].actor);
      });

  // Pre-order walk. A frame is an element (insert, offset) whose children are being visited; the
  // next element of its own insert is one of them, taken in id order like the others. When an
  // element's remaining children all come after that next element, the frame moves on in place, so
  // a long run takes one frame.
  struct Piece {
    uint32_t ins;
    uint64_t begin, end;
  };
  std::vector<Piece> pieces;
  auto emit = [&](uint32_t i, uint64_t off) {
    if (!pieces.empty() && pieces.back().ins == i && pieces.back().end == off)
      ++pieces.back().end;
    else
      pieces.push_back({i, off, off + 1});
  };
  struct Frame {
    uint32_t ins;
    uint64_t off;
    uint32_t cursor;
    bool rest_only;  // the insert's next element has its own frame
  };
  std::vector<Frame> stack{{n, 0, child_begin[n], true}};
  uint64_t emitted = 0;
  auto visit = [&](uint32_t c) {
    stack.push_back({c, 0, child_begin[c], false});
    emit(c, 0);
    ++emitted;
  };
  while (!stack.empty()) {
    Frame f = stack.back();
    const uint32_t end = child_begin[f.ins + 1];
    const bool child = f.cursor < end && parent_off[children[f.cursor]] == f.off;
    const bool next = f.ins != n && !f.rest_only && f.off + 1 < ins[f.ins].len;
    if (child && (!next || id_greater(ins[children[f.cursor]].ctr, ins[children[f.cursor]].actor,
                                      ins[f.ins].ctr + f.off + 1, ins[f.ins].actor))) {
      ++stack.back().cursor;
      visit(children[f.cursor]);
      continue;
    }
    if (next) {
      if (child) {
        // This element's smaller children wait until the rest of the run is visited.
        stack.back().rest_only = true;
        uint32_t k = f.cursor;
        while (k < end && parent_off[children[k]] == f.off) ++k;
        stack.push_back({f.ins, f.off + 1, k, false});
      } else {
        ++stack.back().off;
      }
      emit(f.ins, f.off + 1);
      ++emitted;
      continue;
    }
    stack.pop_back();
  }
  uint64_t total = 0;
  std::vector<uint64_t> base(n);
  for (uint32_t i = 0; i < n; ++i) {
    base[i] = total;
    total += ins[i].len;
  }
  if (emitted != total) return false;

  // Deleted elements; each delete names elements inserted before it, over consecutive counters.
  std::vector<uint8_t> dead(total, 0);
  for (const auto& d : log.deletes) {
    uint64_t ctr = d.ctr, left = d.len;
    while (left) {
      uint32_t i;
      uint64_t off;
      if (!inserted(d.actor, ctr, i, off)) return false;
      uint64_t take = std::min<uint64_t>(ins[i].len - off, left);
      std::fill_n(dead.begin() + static_cast<std::ptrdiff_t>(base[i] + off), take, 1);
      ctr += take;
      left -= take;
    }
  }

  std::vector<SeqTree::Run> runs;
  for (const Piece& p : pieces) {
    const auto& x = ins[p.ins];
    for (uint64_t off = p.begin; off < p.end;) {
      const bool vis = !dead[base[p.ins] + off];
      uint64_t stop = off + 1;
      while (stop < p.end && !dead[base[p.ins] + stop] == vis) ++stop;
      std::u32string_view text(chars.data() + x.text_at + off, stop - off);
      SeqTree::Run* last = runs.empty() ? nullptr : &runs.back();
      if (last && last->actor == x.actor && last->ctr + last->len == x.ctr + off && last->vis == vis &&
          last->chars.data() + last->chars.size() == text.data())
        *last = {last->actor, last->ctr, last->len + text.size(), vis,
                 std::u32string_view(last->chars.data(), last->chars.size() + text.size())};
      else
        runs.push_back({x.actor, x.ctr + off, stop - off, vis, text});
      off = stop;
    }
  }
  seq.assign(runs);

  for (const auto& mark : log.marks) {
    for (const Anchor* a : {&mark.start, &mark.end}) {
      uint32_t i;
      uint64_t off;
      if ((a->kind == AnchorKind::Before || a->kind == AnchorKind::After) &&
          !inserted(a->elem.actor, a->elem.counter, i, off))
        return false;
    }
    marks.push_back(mark);
  }
  return true;
}

}  // namespace pelto::crdt
