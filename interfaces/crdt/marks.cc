// Marks of a text, resolved from the mark operations. Each mark operation is anchored to gaps
// next to elements: "after x" sits right behind x, "before x" right in front of it, so text inserted
// into the gap later (here or concurrently elsewhere) falls inside or outside the mark as the
// expand rule chose when the mark was made. Where marks of one name overlap, the greatest id wins
// per character; an unmark that wins clears the name there.
#include <algorithm>
#include <span>

#include "interfaces/crdt/op_set.h"

namespace pelto::crdt {

namespace {
size_t anchor_pos(const SeqTree& seq, const Anchor& a) {
  switch (a.kind) {
    case AnchorKind::Start: return 0;
    case AnchorKind::End: return seq.visible();
    case AnchorKind::Before: return seq.visible_before(*seq.find(a.elem));
    case AnchorKind::After: {
      auto p = *seq.find(a.elem);
      return seq.visible_before(p) + (seq.is_visible(p) ? 1 : 0);
    }
  }
  return 0;
}
}  // namespace

std::vector<MarkSpan> OpSet::marks(const Object& text) const {
  std::vector<MarkSpan> out;
  marks(text, out);
  return out;
}

void OpSet::marks(const Object& text, std::vector<MarkSpan>& out) const {
  // The spans are written over those `out` holds from an earlier text, so a reader of many texts
  // reuses their names' and values' memory instead of making and dropping a span per mark.
  size_t used = 0;
  auto put = [&](size_t start, size_t end, const std::string& name, const Scalar& value) {
    if (used == out.size()) {
      out.push_back(MarkSpan{start, end, name, value});
    } else {
      MarkSpan& m = out[used];
      m.start = start;
      m.end = end;
      m.name = name;
      m.value = value;
    }
    ++used;
  };
  if (text.marks.empty() || !text.seq) {
    out.clear();
    return;
  }
  struct Range {
    size_t start, end;
    const MarkOp* op;
  };
  // Grouped by name, each group by start: one sort instead of a container per name. A text has
  // few marks as a rule; those are sorted on the stack.
  Range small[16];
  std::vector<Range> big;
  std::span<Range> room(small);
  if (text.marks.size() > room.size()) {
    big.resize(text.marks.size());
    room = big;
  }
  size_t count = 0;
  for (auto& m : text.marks) {
    size_t s = anchor_pos(*text.seq, m.start), e = anchor_pos(*text.seq, m.end);
    if (s < e) room[count++] = Range{s, e, &m};
  }
  std::span<const Range> ranges = room.first(count);
  // Marks are mostly made in order already; what is sorted is left as it is (equal keys need no
  // particular order: the greatest id wins wherever it stands).
  auto by_name = [](const Range& a, const Range& b) {
    int c = a.op->name.compare(b.op->name);
    return c != 0 ? c < 0 : a.start < b.start;
  };
  auto room_end = room.begin() + static_cast<ptrdiff_t>(count);
  if (!std::is_sorted(room.begin(), room_end, by_name)) std::sort(room.begin(), room_end, by_name);
  auto lower_id = [&](const Range* a, const Range* b) { return actors_->less(a->op->id, b->op->id); };
  std::vector<size_t> cuts;
  std::vector<const Range*> begun;
  for (size_t group = 0; group < ranges.size();) {
    size_t group_end = group + 1;
    while (group_end < ranges.size() && ranges[group_end].op->name == ranges[group].op->name) ++group_end;
    const std::string& name = ranges[group].op->name;
    // A name marked once is its own span: nothing to resolve.
    if (group_end - group == 1) {
      const Range& r = ranges[group];
      if (!r.op->unmark) put(r.start, r.end, name, r.op->value);
      group = group_end;
      continue;
    }
    cuts.clear();
    for (size_t i = group; i < group_end; ++i) {
      cuts.push_back(ranges[i].start);
      cuts.push_back(ranges[i].end);
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    // A sweep over the segments between cuts: the ranges begun so far wait in a heap by id,
    // greatest on top, and one that has ended is dropped when it reaches the top. The top covers
    // the segment and wins it; n log n however the ranges overlap.
    begun.clear();
    size_t next = group;
    size_t first_span = used;
    for (size_t i = 0; i + 1 < cuts.size(); ++i) {
      size_t s = cuts[i], e = cuts[i + 1];
      while (next < group_end && ranges[next].start <= s) {
        begun.push_back(&ranges[next++]);
        std::push_heap(begun.begin(), begun.end(), lower_id);
      }
      while (!begun.empty() && begun.front()->end <= s) {
        std::pop_heap(begun.begin(), begun.end(), lower_id);
        begun.pop_back();
      }
      const MarkOp* win = begun.empty() ? nullptr : begun.front()->op;
      if (!win || win->unmark) continue;
      if (used > first_span && out[used - 1].end == s && out[used - 1].value == win->value) {
        out[used - 1].end = e;
      } else {
        put(s, e, name, win->value);
      }
    }
    group = group_end;
  }
  out.resize(used);
  // Spans of one name never overlap, so no two share a start and a name.
  auto by_start = [](const MarkSpan& a, const MarkSpan& b) {
    return a.start != b.start ? a.start < b.start : a.name < b.name;
  };
  if (!std::is_sorted(out.begin(), out.end(), by_start)) std::sort(out.begin(), out.end(), by_start);
}

}  // namespace pelto::crdt
