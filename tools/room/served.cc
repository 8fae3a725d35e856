/*
 * RoomDocument pairs an engine document with the schema handle opened over it. The two factories
 * build both and clear pending incremental changes. merge_snapshot and apply_change alter the
 * engine document and reopen the handle when something changed. The typing methods edit through a
 * DocMut so that type_text can commit and save each change as incremental bytes for the room. The
 * listings read the body region through the handle and escape text with one_line.
 */
#include "tools/room/served.h"

#include <fmt/format.h>

#include "apps/word_processor/seed.h"
#include "interfaces/base/utf8.h"
#include "interfaces/docmodel/history.h"
#include "interfaces/docmodel/ids.h"
#include "interfaces/docmodel/markdown.h"
#include "interfaces/docmodel/mutate.h"
#include "interfaces/docmodel/schema.h"

namespace pelto::room {

Result<RoomDocument> RoomDocument::seeded(std::string_view markdown, crdt::ActorId actor,
                                          std::optional<std::string_view> image) {
  std::optional<std::span<const uint8_t>> image_bytes;
  // A view of the string's bytes, not a copy, so the string must stay alive through seed_document.
  if (image) image_bytes = std::span(reinterpret_cast<const uint8_t*>(image->data()), image->size());
  PELTO_TRY(auto doc,
            word_processor::seed_document(markdown, image_bytes, std::move(actor), blobstore::Store::for_user()),
            "seed the document");
  PELTO_TRY(auto model, model::open(doc), "open the new document");
  // What was seeded goes out as snapshots; changes sent later start after it.
  doc.discard_pending_incremental();
  return RoomDocument(std::move(doc), std::move(model));
}

Result<RoomDocument> RoomDocument::from_snapshot(std::span<const uint8_t> bytes, crdt::ActorId actor) {
  PELTO_TRY(auto doc, crdt::Document::load(bytes), "load the snapshot");
  PELTO_TRY(auto model, model::open(doc), "read the snapshot as a word-processor document");
  doc.set_actor(std::move(actor));
  doc.discard_pending_incremental();
  return RoomDocument(std::move(doc), std::move(model));
}

void RoomDocument::reopen() {
  // When opening fails, the previous handle is kept and no error is reported.
  if (auto model = model::open(doc_)) model_ = std::move(*model);
}

Result<bool> RoomDocument::merge_snapshot(std::span<const uint8_t> bytes) {
  PELTO_TRY(auto other, crdt::Document::load(bytes), "load the snapshot");
  // Opened only to refuse a snapshot that is not a word-processor document before anything is
  // merged.
  PELTO_TRY([[maybe_unused]] auto schema, model::open(other),
            "read the snapshot as a word-processor document");
  // A snapshot of another document is refused here, leaving this one unmerged.
  PELTO_CHECK(model::same_document(doc_, other), "merge the snapshot");
  PELTO_TRY(auto report, doc_.merge(other), "merge the snapshot");
  if (report.changed()) reopen();
  return report.changed();
}

Result<bool> RoomDocument::apply_change(std::span<const uint8_t> bytes) {
  PELTO_TRY(auto report, doc_.load_incremental(bytes), "load the change");
  if (report.changed()) reopen();
  return report.changed();
}

namespace {

// Types `text` into `block` from character `at`, one committed change, or one per character. Gives
// the incremental bytes of each; on failure the pending edit is rolled back.
Result<std::vector<crdt::Bytes>> type_text(crdt::Document& doc, model::DocMut& mut, std::string_view block,
                                           size_t at, std::string_view text, bool per_character) {
  std::vector<crdt::Bytes> changes;
  // Each piece is spliced at at, which then advances by the piece's character count, not its byte
  // count: typing "hé" per character from 5 splices "h" at 5 and "é" at 6, each committed and
  // saved as its own incremental bytes.
  auto typed = [&](std::string_view piece) -> Result<void> {
    PELTO_CHECK(mut.splice_text(block, at, 0, piece), "type");
    at += utf8::decode(piece).size();
    history::commit_stamped(doc);
    changes.push_back(doc.save_incremental());
    return {};
  };
  Result<void> done;
  if (per_character) {
    for (char32_t c : utf8::decode(text)) {
      std::string one;
      utf8::append(one, c);
      // Stops at the first failing character, and the bytes gathered so far are dropped, since
      // only the error is returned.
      if (done = typed(one); !done) break;
    }
  } else {
    done = typed(text);
  }
  if (!done) {
    doc.rollback();
    return fail(std::move(done.error()));
  }
  return changes;
}

Result<void> check_typed_text(std::string_view text) {
  // Checked before any edit, so empty or invalid text changes nothing.
  if (text.empty()) return fail("the text is empty");
  if (!utf8::is_valid(text)) return fail("the text is not valid UTF-8");
  return {};
}

}  // namespace

Result<std::vector<crdt::Bytes>> RoomDocument::append_paragraph(std::string_view text, bool per_character) {
  PELTO_CHECK(check_typed_text(text), "write the paragraph");
  // Only the changes made here go out.
  doc_.discard_pending_incremental();
  auto ids = model::seeded_id_gen(doc_);
  model::DocMut mut(doc_, model_, ids);
  auto order = model::blocks_in_order(doc_, model_);
  std::optional<std::string_view> after;
  // The new paragraph follows the last block; with an empty body, no position is given.
  if (!order.empty()) after = order.back();
  auto block = mut.insert_block(after, model::block_kind::paragraph);
  if (!block) {
    doc_.rollback();
    return fail(std::move(block.error()).context("add the paragraph"));
  }
  auto changes = type_text(doc_, mut, *block, 0, text, per_character);
  // Reopened on success and failure alike, since changes committed before a failure may have
  // created containers.
  reopen();
  return changes;
}

Result<std::vector<crdt::Bytes>> RoomDocument::type_into_paragraph(size_t number, std::string_view text,
                                                                   bool per_character) {
  PELTO_CHECK(check_typed_text(text), "type into the paragraph");
  auto body = model::materialize_region(doc_, model_, model::Region::Body).blocks;
  // Numbers count from 1: with three blocks, 0 and 4 are refused and 3 names body[2].
  if (number == 0 || number > body.size())
    return failf("the document has no block {}; it has {}", number, body.size());
  const auto& block = body[number - 1];
  if (block.kind != model::block_kind::paragraph)
    return failf("block {} is a {}, not a paragraph", number, block.kind);
  doc_.discard_pending_incremental();
  auto ids = model::seeded_id_gen(doc_);
  model::DocMut mut(doc_, model_, ids);
  // Typing starts after the block's last character, counted in decoded characters to match the
  // offsets splice_text takes.
  auto changes = type_text(doc_, mut, block.id, utf8::decode(block.text).size(), text, per_character);
  reopen();
  return changes;
}

std::optional<size_t> RoomDocument::block_index(std::string_view id) const {
  return model::materialize_region(doc_, model_, model::Region::Body).index_of(id);
}

std::vector<BlockLine> RoomDocument::blocks() const {
  std::vector<BlockLine> lines;
  for (auto& b : model::materialize_region(doc_, model_, model::Region::Body).blocks)
    lines.push_back(BlockLine{std::move(b.kind), std::move(b.text)});
  return lines;
}

std::string one_line(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Backslashes are escaped too, so a real line break becomes \n while a backslash followed by n
    // becomes \\n, and the two stay distinct.
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      default: out += c;
    }
  }
  return out;
}

std::string render_blocks(const std::vector<BlockLine>& blocks) {
  // The header is pluralized: one block reads "1 block", and any other count, including 0, reads
  // "blocks".
  std::string out = fmt::format("document: {} block{}\n", blocks.size(), blocks.size() == 1 ? "" : "s");
  for (const auto& b : blocks) out += fmt::format("{}: {}\n", one_line(b.kind), one_line(b.text));
  return out;
}

std::string render_runs(const std::vector<history::RunEntry>& runs) {
  std::string out = fmt::format("run history: {} run{}\n", runs.size(), runs.size() == 1 ? "" : "s");
  for (const auto& r : runs) out += fmt::format("run: {} -> {}\n", one_line(r.request), one_line(r.outcome));
  return out;
}

}  // namespace pelto::room
