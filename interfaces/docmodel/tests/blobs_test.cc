// Content hashes, the blob store, and blobs carried by documents into another process's store.
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "interfaces/base/subprocess.h"
#include "interfaces/docmodel/blobstore.h"
#include "interfaces/docmodel/tests/fixture.h"

namespace pelto::model {
namespace {

crdt::Bytes bytes_of(std::string_view s) { return crdt::Bytes(s.begin(), s.end()); }

// Two fixed inputs must give the exact lowercase hex digests shown, and any computed digest must
// pass is_hash.
TEST(Hash, Sha256InLowercaseHex) {
  EXPECT_EQ(blobstore::hash_bytes(bytes_of("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(blobstore::hash_bytes({}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_TRUE(blobstore::is_hash(blobstore::hash_bytes(bytes_of("x"))));
  // is_hash refuses an empty string, a path, the same digest in uppercase and one a character
  // short, so none of these can name a file in a store.
  for (auto bad : {"", "../../etc/passwd", "BA7684446E0BCB012D62784FB209533A2F64ABB3F60A81CB822C81F7BB11AE55",
                   "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015a"})
    EXPECT_FALSE(blobstore::is_hash(bad)) << bad;
}

TEST(Store, PutGetAndRefusals) {
  testing::TempStore t;
  auto data = bytes_of("some picture bytes");
  // put returns the content hash under which the blob is stored, and the file in the store
  // directory carries that hash as its name.
  auto hash = t.store.put(data);
  ASSERT_TRUE(hash);
  EXPECT_EQ(t.store.get(*hash), data);
  EXPECT_TRUE(std::filesystem::exists(t.dir / *hash));
  // A name that is not a hash is refused before any file is looked up, so a path cannot reach
  // outside the store directory.
  EXPECT_EQ(t.store.get("../../etc/passwd"), std::nullopt);
  EXPECT_EQ(t.store.get(blobstore::hash_bytes(bytes_of("never stored"))), std::nullopt);

  // A file whose bytes no longer match its name reads as missing.
  auto other = bytes_of("to be altered");
  auto h2 = *t.store.put(other);
  // Overwrites the stored file in place; get checks the bytes against the name and so must report
  // nothing.
  std::ofstream(t.dir / h2, std::ios::binary | std::ios::trunc) << "altered";
  EXPECT_EQ(t.store.get(h2), std::nullopt);

  // Another store in another directory holds none of it.
  testing::TempStore elsewhere;
  // Each store reads only its own directory, so the second store cannot see a blob the first one
  // holds.
  EXPECT_FALSE(elsewhere.store.contains(*hash));
  EXPECT_TRUE(t.store.contains(*hash));
}

TEST(Store, ReadRefusesALargerBlobAndFindsAMissingOne) {
  testing::TempStore t;
  auto hash = *t.store.put(bytes_of("0123456789"));
  // The limit is inclusive: ten bytes under a limit of 10 read back, while a limit of 9 refuses
  // them instead of cutting them short.
  EXPECT_EQ(t.store.read(hash, 10), bytes_of("0123456789"));
  auto over = t.store.read(hash, 9);
  ASSERT_FALSE(over);
  EXPECT_TRUE(over.error().is_refused()) << over.error().display();
  // A blob that was never stored is not_found, which tells it apart from one refused for its size.
  auto missing = t.store.read(blobstore::hash_bytes(bytes_of("never stored")), 10);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is_not_found()) << missing.error().display();
}

TEST(Store, TheUsersStoreFollowsXdgDataHome) {
  struct Case {
    const char* xdg;  // nullptr: unset
    const char* home;
    const char* dir;
  };
  // An absolute XDG_DATA_HOME is used as it stands; a relative or empty one, or none, falls back
  // to HOME/.local/share; an empty HOME falls back to /tmp.
  const Case cases[] = {
      {"/data", "/home/u", "/data/pelto/blobs"},
      {"relative/data", "/home/u", "/home/u/.local/share/pelto/blobs"},
      {"", "/home/u", "/home/u/.local/share/pelto/blobs"},
      {nullptr, "/home/u", "/home/u/.local/share/pelto/blobs"},
      {nullptr, "", "/tmp/.local/share/pelto/blobs"},
  };
  auto saved = [](const char* name) -> std::optional<std::string> {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
  };
  auto restore = [](const char* name, const std::optional<std::string>& v) {
    if (v)
      ::setenv(name, v->c_str(), 1);
    else
      ::unsetenv(name);
  };
  auto xdg = saved("XDG_DATA_HOME"), home = saved("HOME");
  for (const auto& c : cases) {
    if (c.xdg)
      ::setenv("XDG_DATA_HOME", c.xdg, 1);
    else
      ::unsetenv("XDG_DATA_HOME");
    ::setenv("HOME", c.home, 1);
    EXPECT_EQ(blobstore::Store::for_user().dir(), std::filesystem::path(c.dir)) << (c.xdg ? c.xdg : "unset");
  }
  // EXPECT failures do not leave the test early, so both variables are always put back as they
  // were before the loop and later tests see the real environment.
  restore("XDG_DATA_HOME", xdg);
  restore("HOME", home);
}

TEST(Store, BlobsTravelWithTheDocumentIntoAnotherProcessStore) {
  testing::Fresh f;
  testing::TempStore t;
  // Each byte is (i * 31 + 7) cut to eight bits, so the 5000 bytes vary and a blob that was
  // shortened or shifted would not compare equal.
  crdt::Bytes picture(5000);
  for (size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<uint8_t>(i * 31 + 7);
  auto hash = f.mut.put_blob(t.store, picture);
  ASSERT_TRUE(hash) << hash.error().display();
  EXPECT_EQ(t.store.get(*hash), picture);
  size_t before = f.doc.pending_ops();
  // The second put finds the same hash already in the document and store, so it records no new
  // operation.
  ASSERT_EQ(f.mut.put_blob(t.store, picture), hash) << "the same bytes are not written twice";
  EXPECT_EQ(f.doc.pending_ops(), before);

  auto dir = testing::temp_dir("docmodel-other");
  auto saved = dir / "doc.folio";
  auto bytes = f.doc.save();
  std::ofstream(saved, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  auto other_store = dir / "blobs";
  // The tool runs as a separate process against a store directory that does not exist yet, so the
  // blob can reach it only through the saved document.
  auto run = run_capture({DOCMODEL_BLOB_TOOL, saved.string(), *hash, other_store.string()});
  ASSERT_TRUE(run) << run.error().display();
  EXPECT_EQ(run->status, 0) << run->err;
  EXPECT_EQ(run->out, "present 5000\n");
  // The copy is read straight from the file named by the hash, so the bytes are checked on disk
  // and not only through get.
  std::ifstream copy(other_store / *hash, std::ios::binary);
  crdt::Bytes copied((std::istreambuf_iterator<char>(copy)), std::istreambuf_iterator<char>());
  EXPECT_EQ(copied, picture);

  // A store that lacks the blob and a document that lacks it: missing.
  auto run2 = run_capture(
      {DOCMODEL_BLOB_TOOL, saved.string(), blobstore::hash_bytes(bytes_of("x")), other_store.string()});
  ASSERT_TRUE(run2);
  EXPECT_EQ(run2->out, "missing\n");
  std::filesystem::remove_all(dir);
}

TEST(Store, ABlobWhoseBytesDoNotMatchItsNameIsNotTrusted) {
  testing::Fresh f;
  testing::TempStore t;
  // Sixty-four lowercase letters have the form of a hash but are not the hash of the bytes stored
  // under them.
  auto fake = std::string(64, 'a');
  ASSERT_TRUE(f.doc.put(*f.model.blobs, fake, bytes_of("not what the name says")));
  // take checks the carried bytes against the name and reports a mismatch as not_found, writing no
  // file.
  auto taken = t.store.take(f.doc, f.model, fake);
  ASSERT_FALSE(taken);
  EXPECT_TRUE(taken.error().is_not_found()) << taken.error().display();
  EXPECT_FALSE(std::filesystem::exists(t.dir / fake));
  auto real = bytes_of("what the name says");
  ASSERT_TRUE(f.doc.put(*f.model.blobs, blobstore::hash_bytes(real), real));
  EXPECT_TRUE(t.store.take(f.doc, f.model, blobstore::hash_bytes(real)));
  EXPECT_EQ(t.store.get(blobstore::hash_bytes(real)), real);
}

// Opening a document writes nothing; a blob is taken only when asked for, within a bound per blob
// and a total, and one already in place costs nothing.
TEST(Store, TakesOneBlobWithinItsBounds) {
  testing::Fresh f;
  auto dir = testing::temp_dir("docmodel-take");
  // Limits of 10 bytes per blob and 25 in all make the steps below fall on both sides of each
  // bound.
  blobstore::Store store(dir, {.per_blob = 10, .total = 25});
  auto carry = [&](std::string_view text) {
    auto bytes = bytes_of(text);
    auto hash = blobstore::hash_bytes(bytes);
    EXPECT_TRUE(f.doc.put(*f.model.blobs, hash, bytes));
    return hash;
  };
  auto ten = carry("0123456789"), eleven = carry("0123456789a"), ten2 = carry("abcdefghij");
  auto six = carry("klmnop"), five = carry("qrstu");
  // Opening again must not copy any carried blob into the store.
  ASSERT_TRUE(open(f.doc));
  EXPECT_TRUE(std::filesystem::is_empty(dir)) << "opening took blobs";

  struct Step {
    std::string hash;
    bool taken;  // else refused
  };
  // Running total: ten is taken (10); eleven is over the per-blob bound; ten2 is taken (20); ten
  // again is already present and adds nothing; six would make 26 and is refused; five makes
  // exactly 25; six is still refused.
  const Step steps[] = {
      {ten, true}, {eleven, false}, {ten2, true}, {ten, true}, {six, false}, {five, true}, {six, false},
  };
  for (const auto& s : steps) {
    auto r = store.take(f.doc, f.model, s.hash);
    EXPECT_EQ(r.has_value(), s.taken) << s.hash;
    if (!r) {
      EXPECT_TRUE(r.error().is_refused()) << r.error().display();
    }
    EXPECT_EQ(std::filesystem::exists(dir / s.hash), s.taken) << s.hash;
  }
  // A hash the document does not carry is not_found, not refused.
  auto absent = store.take(f.doc, f.model, blobstore::hash_bytes(bytes_of("not carried")));
  ASSERT_FALSE(absent);
  EXPECT_TRUE(absent.error().is_not_found());
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace pelto::model
