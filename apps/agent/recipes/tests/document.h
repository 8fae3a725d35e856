#pragma once
// Real word-processor documents for the recipes' tests, and a run of a recipe performed on one edit
// by edit through the word processor's executor, as the session performs it.
#include <fstream>
#include <iterator>
#include <span>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "apps/agent/recipes/run.h"
#include "apps/word_processor/executor.h"
#include "apps/word_processor/seed.h"
#include "interfaces/docmodel/history.h"
#include "interfaces/docmodel/ids.h"
#include "interfaces/docmodel/markdown.h"
#include "interfaces/docmodel/mutate.h"
#include "interfaces/docmodel/read.h"

namespace pelto::agent::recipes::testing {

inline const blobstore::Store& test_store() {
  static const blobstore::Store store("/tmp/pelto-recipes-tests-" + std::to_string(::getpid()));
  return store;
}

inline std::string demo_file(std::string_view name) {
  std::ifstream in(std::string(PELTO_DEMO_DIR) + "/" + std::string(name), std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  EXPECT_FALSE(bytes.str().empty()) << "the demo's " << name << " is missing";
  return bytes.str();
}

inline std::vector<uint8_t> poster() {
  std::string png = demo_file("poster.png");
  return {png.begin(), png.end()};
}

// A document a person wrote from markdown.
inline crdt::Document from_markdown(std::string_view markdown) {
  auto doc = model::new_document(crdt::ActorId::from_string("person"));
  EXPECT_TRUE(doc);
  auto m = *model::open(*doc);
  auto ids = model::seeded_id_gen(*doc);
  model::DocMut mut(*doc, m, ids);
  EXPECT_TRUE(model::FormatProvider::import(markdown, mut));
  history::commit_stamped(*doc);
  return std::move(*doc);
}

// The project's demo document (the brief with the poster after its first paragraph), with more
// markdown below it.
inline crdt::Document demo_document(std::string_view below) {
  std::vector<uint8_t> png = poster();
  auto doc = word_processor::seed_document(demo_file("brief.md") + "\n" + std::string(below),
                                           std::span<const uint8_t>(png),
                                           crdt::ActorId::from_string("person"), test_store());
  EXPECT_TRUE(doc) << doc.error().display();
  return std::move(*doc);
}

inline model::Snapshot snapshot(const crdt::Document& doc) {
  return model::materialize(doc, *model::open(doc));
}

// An edit made by a person (or the test) between the recipe's edits.
inline void edit(crdt::Document& doc, const word_processor::WordProcessorAction& action) {
  auto applied = word_processor::apply(doc, action, test_store());
  ASSERT_TRUE(applied) << applied.error().display();
  history::commit_stamped(doc);
}

// The id of the first body block whose text begins with `prefix`.
inline std::string block_starting(const crdt::Document& doc, std::string_view prefix) {
  model::Snapshot snap = snapshot(doc);
  for (const auto& block : snap.body().blocks)
    if (block.text.starts_with(prefix)) return block.id;
  ADD_FAILURE() << "no block begins with " << prefix;
  return {};
}

inline std::string instruction(const crdt::Document& doc) { return block_starting(doc, "Vesk:"); }

inline RecipeRun start(std::string_view recipe, const crdt::Document& doc) {
  auto run = RecipeRun::start(recipe, instruction(doc), "Vesk");
  EXPECT_TRUE(run) << run.error().display();
  return std::move(*run);
}

struct Performed {
  std::vector<std::string> whats;  // each edit's description, in order
  RecipeNext end;
};

// Performs the run to its end; every edit must pass the executor and change the document.
inline Performed perform(RecipeRun& run, crdt::Document& doc, size_t most_edits = 1000) {
  Performed out;
  for (size_t i = 0; i <= most_edits; ++i) {
    model::Snapshot before = snapshot(doc);
    RecipeNext next = run.next(before);
    auto* step = std::get_if<RecipeEdit>(&next);
    if (!step) {
      out.end = std::move(next);
      return out;
    }
    EXPECT_TRUE(before.body().find(step->block)) << step->what << ": the caret's block is not in the body";
    auto applied = word_processor::apply(doc, step->action, test_store());
    EXPECT_TRUE(applied) << step->what << ": " << applied.error().display();
    history::commit_stamped(doc);
    EXPECT_NE(snapshot(doc), before) << step->what << " changed nothing";
    out.whats.push_back(step->what);
  }
  ADD_FAILURE() << "the recipe did not end after " << most_edits << " edits";
  return out;
}

// The body as (kind, text) pairs, in document order.
inline std::vector<std::pair<std::string, std::string>> body_of(const crdt::Document& doc) {
  std::vector<std::pair<std::string, std::string>> out;
  model::Snapshot snap = snapshot(doc);
  for (const auto& block : snap.body().blocks) out.emplace_back(block.kind, block.text);
  return out;
}

}  // namespace pelto::agent::recipes::testing
