/*
 * Creates a new document from markdown and, when image bytes are given, puts that image at the end
 * of the first body paragraph, then commits everything as one change stamped with kSeededMessage.
 * The import gets its own model and mutator inside an inner block. The image step opens the model
 * again so it reads the blocks the import wrote, and inserts through the same apply that edits
 * use. Each failing step returns its error with a label naming that step, and nothing is
 * committed.
 */
#include "apps/word_processor/seed.h"

#include "apps/word_processor/executor.h"
#include "interfaces/base/utf8.h"
#include "interfaces/docmodel/history.h"
#include "interfaces/docmodel/ids.h"
#include "interfaces/docmodel/image_header.h"
#include "interfaces/docmodel/markdown.h"
#include "interfaces/docmodel/mutate.h"
#include "interfaces/docmodel/read.h"

namespace pelto::word_processor {

Result<crdt::Document> seed_document(std::string_view markdown, std::optional<std::span<const uint8_t>> image,
                                     crdt::ActorId actor, const blobstore::Store& store) {
  PELTO_TRY(auto doc, model::new_document(std::move(actor)), "create the document");
  {
    PELTO_TRY(auto model, model::open(doc), "open the new document");
    auto ids = model::seeded_id_gen(doc);
    model::DocMut mut(doc, model, ids);
    PELTO_TRY([[maybe_unused]] auto imported, model::FormatProvider::import(markdown, mut),
              "import the markdown");
  }
  if (image) {
    PELTO_TRY(auto model, model::open(doc), "open the seeded document");
    // Only the body is searched, in block order, so a heading or list before the first paragraph
    // is passed over.
    auto body = model::materialize_region(doc, model, model::Region::Body);
    const model::Block* paragraph = nullptr;
    for (const auto& block : body.blocks)
      if (block.kind == model::block_kind::paragraph) {
        paragraph = &block;
        break;
      }
    // Markdown with no paragraph in its body, such as a single heading line, is refused here.
    if (!paragraph) return fail(Error::invalid_argument("the seed has no paragraph to place the image after"));
    // A header the sniffer cannot identify gives a media type without the "image/" prefix, and the
    // seed is refused.
    auto sniffed = image::sniff(*image);
    if (!sniffed.media_type.starts_with("image/"))
      return fail(Error::invalid_argument("the seed's image is no image file a reader knows"));
    act::InsertImage insert;
    // A size of zero from the header leaves the field unset instead of writing a zero size.
    if (sniffed.width > 0) insert.width = sniffed.width;
    if (sniffed.height > 0) insert.height = sniffed.height;
    insert.block = paragraph->id;
    // The offset counts characters, not bytes, so for "Héllo" it is 5 and the image lands after
    // the last character.
    insert.at = utf8::length(paragraph->text);
    insert.bytes.assign(image->begin(), image->end());
    PELTO_CHECK(word_processor::apply(doc, insert, store), "place the image");
  }
  // The commit runs after both the import and the image, so the seed is one stamped change.
  history::commit_stamped_with_message(doc, kSeededMessage);
  return doc;
}

}  // namespace pelto::word_processor
