/*
 * Randomly checks the incremental AddressedParagraphs index against a full walk of every block.
 * Four rounds of 150 random edits are made by either the person's document or the agent's replica,
 * and each change is carried to the other side. Some looks happen while another reader opens the
 * model in between, and others see several changes at once. After each look, the index and the
 * walk must name the same instruction.
 */
#include "apps/agent/session/addressed.h"

#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "interfaces/docmodel/history.h"
#include "interfaces/docmodel/mutate.h"

namespace pelto::agent {
namespace {

// This is the reference answer: it materializes the replica's body and runs find_instruction for
// "Vesk" over every block.
std::optional<Instruction> found_by_walking(Replica& replica) {
  auto snapshot = model::materialize(replica.doc, *model::open(replica.doc));
  std::vector<BlockView> blocks;
  for (const auto& b : snapshot.body().blocks) blocks.push_back({b.id, b.kind, b.text});
  return find_instruction(blocks, "Vesk");
}

// Flattens an instruction into one string so that a mismatch prints its block id, text and
// request; an absent one prints "none".
std::string described(const std::optional<Instruction>& i) {
  return i ? i->block_id + " \"" + i->text + "\" asks \"" + i->request + "\"" : "none";
}

// A person's typing arrives as changes and the agent edits its replica too; now and then another
// reader opens the model in between, and some changes are looked at only several at a time. After
// every look the index names the same paragraph a walk over every block names.
TEST(AddressedParagraphs, FindWhatAWalkFindsAsTheDocumentChanges) {
  // The texts mix paragraphs addressed to Vesk with spellings close to the name, plus an empty and
  // a short text, so the index meets borderline cases.
  const char* texts[] = {"Vesk: make a table", "  vesk:  add a heading ", "Vesky: not me", "A paragraph",
                         "VESK:", "Véra: nope", "", "Ve"};
  // The fixed seed makes a failure reproducible from the round and step it prints.
  std::mt19937 rng(20261212);
  for (int round = 0; round < 4; ++round) {
    auto person = model::new_document(crdt::ActorId::from_string("person"));
    ASSERT_TRUE(person);
    auto replica = load_addressed_document(person->save(), crdt::ActorId::from_string("Vesk"));
    ASSERT_TRUE(replica);
    AddressedParagraphs index;
    int found = 0, looks = 0;
    for (int step = 0; step < 150; ++step) {
      const bool agent_writes = rng() % 5 == 0;
      crdt::Document& writer = agent_writes ? replica->doc : *person;
      auto m = *model::open(writer);
      auto gen = model::seeded_id_gen(writer);
      model::DocMut mut(writer, m, gen);
      auto ids = model::blocks_in_order(writer, m);
      std::optional<std::string> block;
      // With an empty body, block stays empty, and only the insert cases do anything; every other
      // case is guarded by block.
      if (!ids.empty()) block = ids[rng() % ids.size()];
      switch (rng() % 8) {
        case 0:
        case 1: {
          auto id = mut.insert_block(block ? std::optional<std::string_view>(*block) : std::nullopt,
                                     model::block_kind::paragraph);
          ASSERT_TRUE(id);
          ASSERT_TRUE(mut.splice_text(*id, 0, 0, texts[rng() % std::size(texts)]));
          break;
        }
        case 2:
          if (block) (void)mut.splice_text(*block, 0, 0, rng() % 2 ? "Vesk: " : "x");
          break;
        case 3:
          if (block) (void)mut.splice_text(*block, 0, 1, "");
          break;
        case 4:
          if (block) (void)mut.set_kind(*block, rng() % 2 ? "heading" : model::block_kind::paragraph);
          break;
        case 5:
          if (block) (void)mut.tombstone_block(*block);
          break;
        default:
          // Splicing at offset 2 can break an address in the middle, for example "Vesk: x" becomes
          // "Ve!sk: x".
          if (block) (void)mut.splice_text(*block, 2, 0, "!");
          break;
      }
      history::commit_stamped(writer);
      auto change = writer.save_incremental();
      // An edit that changed nothing yields no bytes and is skipped without a look.
      if (change.empty()) continue;
      if (agent_writes) {
        ASSERT_TRUE(person->load_incremental(change));
        person->discard_pending_incremental();
      } else {
        ASSERT_TRUE(apply_incremental(*replica, change));
      }
      // In about one step in four, the model is opened without taking body changes, as another
      // reader would.
      if (rng() % 4 == 0) {
        ASSERT_TRUE(open_model(*replica));
      }
      // In one step in three, the look is skipped, so the next take_body_changes covers several
      // changes.
      if (rng() % 3 == 0) continue;
      auto opened = open_model(*replica);
      ASSERT_TRUE(opened);
      auto first = index.first(**opened, take_body_changes(*replica), "Vesk");
      auto expected = found_by_walking(*replica);
      ASSERT_EQ(described(first), described(expected)) << "round " << round << " step " << step;
      ++looks;
      found += first.has_value();
    }
    // Across each round, at least one look found an instruction and at least one found none, so
    // both outcomes were exercised.
    EXPECT_GT(found, 0);
    EXPECT_LT(found, looks);
  }
}

}  // namespace
}  // namespace pelto::agent
