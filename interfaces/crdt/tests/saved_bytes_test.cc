// The bytes that saved files and peers hold, pinned: two changes that between them use every
// operation kind, value tag, anchor kind and mark flag, as change chunks and as the body of a whole
// save. The document body is compared after inflation, so a different zstd build does not matter.
#include <zstd.h>

#include <gtest/gtest.h>

#include "interfaces/crdt/document.h"
#include "interfaces/crdt/save_format.h"

namespace pelto::crdt {
namespace {

// Writes two lowercase hex digits per byte, high nibble first, so 0xc3 becomes "c3", the spelling
// the pinned constants use.
std::string hex_of(std::span<const uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

// Reads the hex two digits at a time. A trailing odd digit is dropped because the loop needs i + 1
// < size.
Bytes bytes_of(std::string_view hex) {
  Bytes out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  return out;
}

// Chunk header of a document chunk: "PLTO", kind 2, body length.
constexpr size_t kDocumentHeader = 5;

// Skips the 5 header bytes, then the ULEB128 body length, whose bytes with the high bit set
// continue it. For a length of 300, spelled ac 02, the loop stops at index 6 and the zstd frame
// starts at 7. The body size comes from the frame header, and the decompressed size must match it
// exactly.
Bytes inflate_document(const Bytes& saved) {
  EXPECT_GT(saved.size(), kDocumentHeader + 1);
  size_t at = kDocumentHeader;
  while (saved[at] & 0x80) ++at;
  std::span<const uint8_t> packed(saved.data() + at + 1, saved.size() - at - 1);
  Bytes body(ZSTD_getFrameContentSize(packed.data(), packed.size()));
  EXPECT_EQ(ZSTD_decompress(body.data(), body.size(), packed.data(), packed.size()), body.size());
  return body;
}

// alice: every scalar tag, the three object tags, text and list inserts, a map delete, marks with
// each expand (so every anchor kind); bob, on top: list set, list and text deletes, an unmark.
constexpr std::string_view kAliceChunk =
    "504c544f01cf0105616c6963650101d00f010566697273740000150100016e0000010001660001010001740002010001"
    "69000305010001750004ac02010001780005000000000000f83f01000173000603737472010001620007020102010001"
    "6d0008010900016b0003020200016e0101000100016c0009040c0000060161040c000d000304040c000e000a01000174"
    "0103000a031000000668c3a96c6c6f0710000111000304626f6c6402020710000002130002656d010601780710000212"
    "00011500017503000710000114000215000173000302";
constexpr std::string_view kBobChunk =
    "504c544f016803626f62011a880e0001a011c70f96481f2e7a199361a43b816fa351f6ca8c6b48e8d55752115cd91d8a"
    "0105616c69636506050c010d01010d01060141060c010e0101010e0106100112010200071001000304626f6c64070200"
    "0173010701010001690104010308";
constexpr std::string_view kDocumentBody =
    "0205616c69636503626f62021502020402060201021b282f0d0b021206063101060f00010000d00fc701010005666972"
    "73740001011506010101010101010101010201040404010307070707050606070201000000000000000000090000000c"
    "000c000c0000100010001000100010000c000c00100010000000016e0166017401690175017801730162016d016b016e"
    "016c017404626f6c6402656d0175017304626f6c6401730169000101000101010101010101011a020604010601020f02"
    "080102000000000000000000000100010101000101141a1a1a3038000000000000000102030504ac0205000000000000"
    "f83f0603737472070201020803020906016103040a0a0206017800030206014103080668c3a96c6c6f01030200020102"
    "0103010200000307017c9c9323b53287b8d2d1685809719e7e9b1706db276ee1140340004b022a7ec2";

// Holds the two change chunks as peers exchange them, and the document body inflated rather than
// the compressed save.
struct Saved {
  Bytes alice_chunk, bob_chunk, document;
};

// Each operation takes the next counter, so reordering these calls would shift every pinned byte.
// "n" is put and then deleted to give a map delete. "t" is put first as a boolean and then
// overwritten by a text object. The four marks use each Expand value once.
Saved write_fixture() {
  Document a(ActorId::from_string("alice"));
  auto root = ObjId::root();
  EXPECT_TRUE(a.put(root, "n", Null{}));
  EXPECT_TRUE(a.put(root, "f", false));
  EXPECT_TRUE(a.put(root, "t", true));
  EXPECT_TRUE(a.put(root, "i", int64_t{-3}));
  EXPECT_TRUE(a.put(root, "u", uint64_t{300}));
  EXPECT_TRUE(a.put(root, "x", 1.5));
  EXPECT_TRUE(a.put(root, "s", std::string("str")));
  EXPECT_TRUE(a.put(root, "b", Bytes{1, 2}));
  auto m = *a.put_object(root, "m", ObjType::Map);
  EXPECT_TRUE(a.put(m, "k", int64_t{1}));
  EXPECT_TRUE(a.delete_key(root, "n"));
  auto l = *a.put_object(root, "l", ObjType::List);
  EXPECT_TRUE(a.insert(l, 0, std::string("a")));
  EXPECT_TRUE(a.insert(l, 1, int64_t{2}));
  EXPECT_TRUE(a.insert_object(l, 2, ObjType::Text));
  auto t = *a.put_object(root, "t", ObjType::Text);
  EXPECT_TRUE(a.splice_text(t, 0, 0, "h\xc3\xa9llo"));
  EXPECT_TRUE(a.mark(t, 0, 5, "bold", true, Expand::After));
  EXPECT_TRUE(a.mark(t, 0, 3, "em", std::string("x"), Expand::Before));
  EXPECT_TRUE(a.mark(t, 2, 4, "u", Null{}, Expand::Both));
  EXPECT_TRUE(a.mark(t, 3, 5, "s", int64_t{1}, Expand::None));
  // The message and time are fixed so the chunk bytes come out the same on every run.
  a.commit(CommitOptions{.message = "first", .time_ms = 1000});
  Saved out;
  out.alice_chunk = a.save_incremental();

  // b starts from a's history under actor bob, so bob's change builds on alice's.
  Document b = a.fork(ActorId::from_string("bob"));
  EXPECT_TRUE(b.put(l, 0, std::string("A")));
  EXPECT_TRUE(b.delete_range(l, 1, 1));
  EXPECT_TRUE(b.splice_text(t, 1, 2, ""));
  EXPECT_TRUE(b.unmark(t, 0, 3, "bold", Expand::Both));
  EXPECT_TRUE(b.delete_key(root, "s"));
  EXPECT_TRUE(b.put(root, "i", int64_t{4}));
  b.commit(CommitOptions{.message = std::nullopt, .time_ms = 900});
  // After bob's commit his change is the only head, so its hash fetches his chunk.
  out.bob_chunk = *b.get_change_by_hash(b.heads().at(0));
  out.document = inflate_document(b.save());
  return out;
}

TEST(SavedBytesTest, WriterGivesThePinnedBytes) {
  Saved s = write_fixture();
  EXPECT_EQ(hex_of(s.alice_chunk), kAliceChunk);
  EXPECT_EQ(hex_of(s.bob_chunk), kBobChunk);
  EXPECT_EQ(hex_of(s.document), kDocumentBody);
}

// The two chunks are loaded as one stream and saved again. The result must give the pinned body,
// and the body loaded alone must hand back both chunks byte for byte, alice's first.
TEST(SavedBytesTest, ReaderTakesThePinnedBytesBackUnchanged) {
  Bytes chunks = bytes_of(kAliceChunk);
  Bytes bob = bytes_of(kBobChunk);
  chunks.insert(chunks.end(), bob.begin(), bob.end());
  auto from_chunks = Document::load(chunks);
  ASSERT_TRUE(from_chunks) << from_chunks.error().display();
  EXPECT_EQ(hex_of(inflate_document(from_chunks->save())), kDocumentBody);

  auto from_document = Document::load(format::write_document_chunk(bytes_of(kDocumentBody)));
  ASSERT_TRUE(from_document) << from_document.error().display();
  EXPECT_EQ(from_document->heads(), from_chunks->heads());
  std::vector<std::string> round_trip;
  for (auto& meta : from_document->changes())
    round_trip.push_back(hex_of(*from_document->get_change_by_hash(meta.hash)));
  // Alice's hex goes through bytes_of and back to show the pair round-trips; bob's constant is
  // compared as written.
  std::vector<std::string> expected = {hex_of(bytes_of(kAliceChunk)), std::string(kBobChunk)};
  EXPECT_EQ(round_trip, expected);

  // However hard the body is packed, the reader takes the same document from it.
  auto packed_fast =
      Document::load(format::write_document_chunk(bytes_of(kDocumentBody), format::kFastZstdLevel));
  ASSERT_TRUE(packed_fast) << packed_fast.error().display();
  EXPECT_EQ(packed_fast->heads(), from_chunks->heads());
}

}  // namespace
}  // namespace pelto::crdt
