// Untrusted bytes: truncated, bit-flipped and random input to load and load_incremental fails with
// an error value, never crashes, and leaves the document as it was.
#include <random>

#include <zstd.h>

#include <gtest/gtest.h>

#include "interfaces/crdt/change.h"
#include "interfaces/crdt/codec.h"
#include "interfaces/crdt/compress.h"
#include "interfaces/crdt/document.h"
#include "interfaces/crdt/save_format.h"

namespace pelto::crdt {
namespace {

// Reads every object reachable from `obj`, as a view of the document would.
void read_everything(const Document& d, const ObjId& obj) {
  auto visit = [&](const Value& v) {
    if (v.is_object()) read_everything(d, *v.object());
  };
  switch (*d.object_type(obj)) {
    case ObjType::Map:
      for (auto& key : d.keys(obj))
        for (auto& v : d.get_all(obj, key)) visit(v);
      break;
    case ObjType::List:
      for (auto& v : d.values(obj)) visit(v);
      break;
    case ObjType::Text:
      (void)d.text(obj);
      (void)d.marks(obj);
      break;
  }
}

// A document that took bytes is whole: it reads, saves and loads back to the same heads and bytes,
// and serves each change it holds in bytes that hash to the hash it holds the change under.
void expect_whole(Document& d) {
  read_everything(d, ObjId::root());
  Bytes saved = d.save();
  auto again = Document::load(saved);
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_EQ(again->heads(), d.heads());
  EXPECT_EQ(again->save(), saved);
  for (auto& meta : d.changes()) {
    auto chunk = d.get_change_by_hash(meta.hash);
    ASSERT_TRUE(chunk);
    ActorTable actors;
    auto decoded = format::read_chunks(*chunk, actors);
    ASSERT_TRUE(decoded && decoded->size() == 1u);
    EXPECT_EQ(decoded->front().hash, meta.hash);
  }
}

class BadInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Document a(ActorId::from_string("alice"));
    auto t = *a.put_object(ObjId::root(), "t", ObjType::Text);
    ASSERT_TRUE(a.splice_text(t, 0, 0, "some text with ünïcode"));
    a.commit();
    first_ = a.save_incremental();
    ASSERT_TRUE(a.mark(t, 1, 4, "bold", true, Expand::After));
    auto l = *a.put_object(ObjId::root(), "l", ObjType::List);
    ASSERT_TRUE(a.insert(l, 0, std::string("x")));
    a.commit(CommitOptions{.message = "second", .time_ms = 5});
    incremental_ = a.save_incremental();
    whole_ = a.save();
  }

  // The target document: holds the first change; must be unchanged after any failure.
  Document target() {
    Document d(ActorId::from_string("bob"));
    EXPECT_TRUE(d.load_incremental(first_));
    return d;
  }

  // Bytes are refused and leave the target as it was, or what took them is whole (expect_whole).
  void expect_refused_or_sane(std::span<const uint8_t> bytes) {
    auto loaded = Document::load(bytes);
    if (loaded) expect_whole(*loaded);
    Document d = target();
    auto before = d.save();
    auto heads = d.heads();
    auto r = d.load_incremental(bytes);
    if (!r) {
      EXPECT_EQ(d.heads(), heads);
      EXPECT_EQ(d.save(), before);
      EXPECT_TRUE(d.get_missing_deps().empty());
    } else {
      EXPECT_TRUE(d.get_change_meta(heads.at(0)).has_value());
      expect_whole(d);
    }
  }

  Bytes first_, incremental_, whole_;
};

TEST_F(BadInputTest, TruncatedInputIsRefused) {
  for (const Bytes* src : {&incremental_, &whole_}) {
    for (size_t n = 0; n < src->size(); ++n) {
      std::span<const uint8_t> cut(src->data(), n);
      if (n > 0) {
        EXPECT_FALSE(Document::load(cut)) << "length " << n;
      }
      expect_refused_or_sane(cut);
      Document d = target();
      auto before = d.save();
      if (n > 0) {
        EXPECT_FALSE(d.load_incremental(cut)) << "length " << n;
        EXPECT_EQ(d.save(), before);
      }
    }
  }
}

TEST_F(BadInputTest, BitFlipsAreRefusedOrVerified) {
  // A flipped bit either fails to decode, fails its hash checks, or (for bits that are data of a
  // change chunk) makes another well-formed change; the whole save verifies its heads.
  for (const Bytes* src : {&incremental_, &whole_}) {
    for (size_t i = 0; i < src->size(); ++i) {
      for (int bit = 0; bit < 8; ++bit) {
        Bytes b = *src;
        b[i] ^= static_cast<uint8_t>(1u << bit);
        expect_refused_or_sane(b);
        if (src == &whole_) {
          // Either refused, or the flip hit a bit that does not change the content (heads verified).
          auto loaded = Document::load(b);
          if (loaded) {
            EXPECT_EQ(loaded->save(), whole_) << "byte " << i << " bit " << bit;
          }
        }
      }
    }
  }
}

TEST_F(BadInputTest, RandomBytesAreRefused) {
  std::mt19937 rng(7);
  for (int i = 0; i < 2000; ++i) {
    Bytes b(rng() % 200);
    for (auto& x : b) x = static_cast<uint8_t>(rng());
    if (i % 2 && b.size() >= 5) {  // a valid chunk header in front of garbage
      b[0] = 'P', b[1] = 'L', b[2] = 'T', b[3] = 'O', b[4] = static_cast<uint8_t>(1 + i % 2);
    }
    EXPECT_FALSE(Document::load(b).has_value() && !b.empty());
    expect_refused_or_sane(b);
  }
}

TEST_F(BadInputTest, FailureInALaterChunkLeavesEarlierOnesUnapplied) {
  Bytes bad = incremental_;
  bad[4] = 9;  // unknown chunk kind
  Document d(ActorId::from_string("bob"));
  Bytes stream = first_;
  stream.insert(stream.end(), bad.begin(), bad.end());
  EXPECT_FALSE(d.load_incremental(stream));
  EXPECT_EQ(d.change_count(), 0u);
  EXPECT_TRUE(d.heads().empty());
}

TEST_F(BadInputTest, WellFormedChangeThatDoesNotFitUndoesTheWholeBatch) {
  // A change that decodes and hashes fine but deletes an element that does not exist, after a good
  // change in the same batch: nothing of the batch stays.
  Document d = target();
  auto before = d.save();
  auto heads = d.heads();
  ActorTable actors;
  Change bad;
  bad.actor = actors.intern(ActorId::from_string("mallory").bytes);
  bad.seq = 1;
  bad.start_op = 1000;
  bad.deps = d.heads();
  Op op;
  op.kind = OpKind::SeqDel;
  op.obj = OpId{1, actors.intern(ActorId::from_string("alice").bytes)};
  op.elem = OpId{999, bad.actor};
  op.len = 1;
  bad.ops.push_back(op);
  Bytes stream = incremental_;  // applies
  format::write_change_chunk(stream, encode_change(bad, actors));
  auto r = d.load_incremental(stream);
  ASSERT_FALSE(r);
  EXPECT_EQ(d.heads(), heads);
  EXPECT_EQ(d.save(), before);
  EXPECT_TRUE(d.load_incremental(incremental_));
  EXPECT_EQ(d.change_count(), 2u);
}

TEST_F(BadInputTest, HugeDeclaredLengthsDoNotAllocate) {
  // Chunk, count and string lengths beyond the input are refused before any allocation.
  Bytes b = {'P', 'L', 'T', 'O', 1, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f};
  EXPECT_FALSE(Document::load(b));
  Bytes c = {'P', 'L', 'T', 'O', 1, 12, 0xff, 0xff, 0xff, 0xff, 0x0f, 'a', 'b', 'c', 'd', 'e', 'f', 'g'};
  EXPECT_FALSE(Document::load(c));
}

// A reader refuses a body that inflates far beyond its input; a document whose body packs that
// tightly (the same one-letter change again and again) still saves into bytes that load, and a small
// frame announcing a large body is still refused.
TEST(InflationTest, WhatADocumentSavesItLoadsWhileABombIsRefused) {
  for (int changes : {10, 1100, 20000}) {
    Document d(ActorId::from_string("typist"));
    auto t = *d.put_object(ObjId::root(), "t", ObjType::Text);
    for (int i = 0; i < changes; ++i) {
      ASSERT_TRUE(d.splice_text(t, 0, 0, "a"));
      d.commit({.message = std::nullopt, .time_ms = 0});
    }
    auto loaded = Document::load(d.save());
    ASSERT_TRUE(loaded) << changes << ": " << loaded.error().display();
    EXPECT_EQ(loaded->text(t), std::string(changes, 'a'));
    EXPECT_EQ(loaded->heads(), d.heads());
  }
  // 8 MiB of zeros in one frame of a few hundred bytes.
  Bytes zeros(8 << 20, 0);
  Bytes frame(ZSTD_compressBound(zeros.size()));
  frame.resize(ZSTD_compress(frame.data(), frame.size(), zeros.data(), zeros.size(), 19));
  ASSERT_LT(frame.size(), 4096u);
  Bytes bomb = {'P', 'L', 'T', 'O', 2};
  codec::Writer w;
  w.uleb(frame.size());
  bomb.insert(bomb.end(), w.out().begin(), w.out().end());
  bomb.insert(bomb.end(), frame.begin(), frame.end());
  auto refused = Document::load(bomb);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().display().find("too large for its input"), std::string::npos);
}

// Should packing fail, a body is stored in raw blocks of a zstd frame: zstd reads it back whole,
// whether it fills its last block or not.
TEST(StoredFrameTest, ABodyStoredAsItIsReadsBackWhole) {
  for (size_t n : {size_t{0}, size_t{1}, size_t{131071}, size_t{131072}, size_t{131073}, size_t{300000}}) {
    SCOPED_TRACE(n);
    Bytes body(n);
    for (size_t i = 0; i < n; ++i) body[i] = static_cast<uint8_t>(i * 7 + i / 255);
    Bytes frame;
    format::store(body, frame);
    ASSERT_EQ(ZSTD_getFrameContentSize(frame.data(), frame.size()), n);
    Bytes back(n);
    ASSERT_TRUE(format::decompress(frame, back));
    EXPECT_EQ(back, body);
    // Nothing is read past the frame: it ends where its last block does.
    EXPECT_EQ(ZSTD_findFrameCompressedSize(frame.data(), frame.size()), frame.size());
  }
}

TEST_F(BadInputTest, AChangeCountBeyondAnyColumnItCountsIsRefused) {
  // A body whose change count one column could hold, but not all the columns every change takes a
  // byte of: refused on the count, before anything is sized by it.
  auto body = [](uint64_t changes, uint64_t filled_columns) {
    codec::Writer w;
    w.uleb(1);
    w.str("x");
    w.uleb(changes);
    w.uleb(21);
    for (uint64_t k = 0; k < 21; ++k) w.uleb(k < filled_columns ? 1000 : 0);
    // One-byte integers that do not pack far (the body may inflate only so much).
    std::mt19937 rng(5);
    for (uint64_t k = 0; k < filled_columns * 1000; ++k) w.byte(static_cast<uint8_t>(rng() & 0x7f));
    w.uleb(0);  // no heads
    return format::write_document_chunk(w.out(), format::kFastZstdLevel);
  };
  // The actor column alone, and every column but the operation objects, hold 1000 bytes.
  for (uint64_t filled : {1, 9}) {
    auto loaded = Document::load(body(1000, filled));
    ASSERT_FALSE(loaded);
    EXPECT_NE(loaded.error().display().find("change count exceeds input"), std::string::npos)
        << loaded.error().display();
  }
  // Within every column, the count is taken and the changes fail to decode.
  auto loaded = Document::load(body(1000, 10));
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().display().find("change count exceeds input"), std::string::npos);
}

// A change spelled field by field, so a test can spell one field another way.
struct ChangeSpelling {
  Bytes seq = {1};
  Bytes time = {0};
  std::vector<uint8_t> dep_fill;  // one 32-byte dependency per entry, every byte that value
  std::vector<std::string> other_actors;
  Bytes op = {1, 0, 1, 'k', 0, 3, 2};  // map set of "k" at the root to int 1, no pred

  Bytes chunk() const {
    codec::Writer w;
    w.str("mallory");
    w.raw(seq.data(), seq.size());
    w.uleb(1);  // start op
    w.raw(time.data(), time.size());
    w.byte(0);  // no message
    w.uleb(dep_fill.size());
    for (uint8_t fill : dep_fill) w.raw(Bytes(32, fill).data(), 32);
    w.uleb(other_actors.size());
    for (auto& a : other_actors) w.str(a);
    w.uleb(1);
    w.raw(op.data(), op.size());
    Bytes out;
    format::write_change_chunk(out, w.out());
    return out;
  }
};

TEST(NonCanonicalChangeTest, OnlyTheCanonicalSpellingIsTaken) {
  // The canonical spellings decode, under the hash of exactly their bytes.
  const Bytes insert_e_acute = {3, 1, 0, 0, 2, 0xc3, 0xa9};  // text insert "é" into 1@mallory
  for (const Bytes& op : {ChangeSpelling().op, insert_e_acute}) {
    ChangeSpelling canonical;
    canonical.op = op;
    Bytes chunk = canonical.chunk();
    ActorTable actors;
    auto decoded = format::read_chunks(chunk, actors);
    ASSERT_TRUE(decoded) << decoded.error().display();
    ASSERT_EQ(decoded->size(), 1u);
    EXPECT_EQ(decoded->front().hash, hash_bytes(std::span<const uint8_t>(chunk).subspan(6)));
  }

  // Each of these spells a change another way; taking it would give it a second hash.
  struct Case {
    const char* name;
    void (*respell)(ChangeSpelling&);
  };
  const Case cases[] = {
      {"seq with a redundant continuation byte",
       [](ChangeSpelling& c) {
         c.seq = {0x81, 0x00};
       }},
      {"time zero in two bytes",
       [](ChangeSpelling& c) {
         c.time = {0x80, 0x00};
       }},
      {"int value with a redundant continuation byte",
       [](ChangeSpelling& c) { c.op = {1, 0, 1, 'k', 0, 3, 0x82, 0x00}; }},
      {"pred count in two bytes", [](ChangeSpelling& c) { c.op = {1, 0, 1, 'k', 0x80, 0x00, 3, 2}; }},
      {"key length in two bytes", [](ChangeSpelling& c) { c.op = {1, 0, 0x81, 0x00, 'k', 0, 3, 2}; }},
      {"an actor no operation names", [](ChangeSpelling& c) { c.other_actors = {"zed"}; }},
      {"the author listed again", [](ChangeSpelling& c) { c.other_actors = {"mallory"}; }},
      {"actors out of order",
       [](ChangeSpelling& c) {
         c.other_actors = {"zed", "amy"};
       }},
      {"dependencies out of order",
       [](ChangeSpelling& c) {
         c.dep_fill = {2, 1};
       }},
      {"a dependency twice",
       [](ChangeSpelling& c) {
         c.dep_fill = {1, 1};
       }},
      {"text in overlong UTF-8", [](ChangeSpelling& c) { c.op = {3, 1, 0, 0, 3, 0xe0, 0x83, 0xa9}; }},
      {"an unmark carrying a value",
       [](ChangeSpelling& c) {
         c.op = {7, 1, 0, 0, 3, 1, 'b', 4, 2};  // flags: unmark, then a true it must not have
       }},
  };
  for (const Case& c : cases) {
    ChangeSpelling spelling;
    c.respell(spelling);
    Bytes chunk = spelling.chunk();
    ActorTable actors;
    EXPECT_FALSE(format::read_chunks(chunk, actors)) << c.name;
    EXPECT_FALSE(Document::load(chunk)) << c.name;
    Document d(ActorId::from_string("bob"));
    EXPECT_FALSE(d.load_incremental(chunk)) << c.name;
    EXPECT_EQ(d.change_count(), 0u) << c.name;
  }
}

// A change names operations by counters no larger than a saved document can name, so that whatever
// a document takes change by change, it also saves and loads again.
TEST(NonCanonicalChangeTest, NamedCountersStayWithinWhatASaveHolds) {
  struct Case {
    const char* name;
    Bytes op;
    bool taken;
  };
  const Case cases[] = {
      {"pred at 2^50", {1, 0, 1, 'k', 1, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x02, 0, 3, 2}, true},
      {"pred at 2^50 + 1", {1, 0, 1, 'k', 1, 0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x02, 0, 3, 2}, false},
      {"object at 2^50 + 1", {1, 0x81, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x02, 0, 1, 'k', 0, 3, 2}, false},
  };
  for (const Case& c : cases) {
    ChangeSpelling spelling;
    spelling.op = c.op;
    ActorTable actors;
    auto decoded = format::read_chunks(spelling.chunk(), actors);
    EXPECT_EQ(decoded.has_value(), c.taken) << c.name;
  }
}

}  // namespace
}  // namespace pelto::crdt
