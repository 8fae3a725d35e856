// Resolving one planned step against the catalogue: nothing, a recipe, or an operation with
// checked arguments and the confirmation it was given.
#include <gtest/gtest.h>

#include "apps/agent/plan/step.h"
#include "apps/agent/plan/tests/offers.h"

namespace pelto::agent::plan {
namespace {

using nlohmann::json;
using testing::offer;

// Six offers give each check below one case: rename has one required text parameter and refresh
// has none. Open consumes content and has an optional text parameter. Delete asks for plain
// confirmation, purge asks for an exact phrase, and share is published through broker 7. offers[0]
// is rename, used below for the bind_json text.
const catalogue::Catalogue kFiles = testing::catalogue_of({
    offer("files.entry", "rename", "Rename", {testing::text_param("title")}),
    offer("files.entry", "refresh", "Refresh"),
    testing::consuming(offer("files.app", "open", "open files", {testing::text_param("value", false)})),
    testing::with_confirmation(offer("files.entry", "delete", "Delete"), actions::Confirmation::confirm()),
    testing::with_confirmation(offer("files.entry", "purge", "Purge"),
                               actions::Confirmation::with_phrase("purge it all")),
    offer("files.entry", "share", "Share", {testing::text_param("who")}, catalogue::Origin::broker(7)),
});

// Builds the Unusable error a case expects, so results are compared as whole errors, kind and text
// together.
ResolveError unusable(std::string text) { return {ResolveError::Kind::Unusable, std::move(text)}; }

// "none" and recipe names resolve even against an empty catalogue, so they are decided before any
// lookup. "none" keeps the instruction as its text.
TEST(ResolveStep, NoneAndRecipesAreNeverLookedUp) {
  const auto empty = testing::catalogue_of({});
  EXPECT_EQ(resolve_step("none", "do a little dance", json::object(), empty),
            PlannedStep(NothingStep{"do a little dance"}));
  for (const char* name : {"table", "caption", "heading"})
    EXPECT_EQ(resolve_step(name, "whatever", nullptr, empty), PlannedStep(RecipeStep{name}));
  // These names are matched exactly: another case, a leading space, a plural or an empty id fall
  // through to lookup and come back NotExported, carrying the id as given.
  for (const char* id : {"None", "Table", " heading", "tables", ""}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(resolve_step(id, "x", json::object(), empty).error(),
              (ResolveError{ResolveError::Kind::NotExported, id}));
  }
}

TEST(ResolveStep, IdsMustNameAnOfferExactly) {
  // Each miss tests exactness: wrong case, a trailing space, a zero-padded broker number, a
  // brokered offer without its prefix, and a local offer under a broker prefix.
  for (const char* id : {"files.entry#Rename", "files.entry#rename ", "broker:07:files.entry#share",
                         "files.entry#share", "broker:7:files.entry#rename"}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(resolve_step(id, "x", json{{"title", "a"}}, kFiles).error().kind,
              ResolveError::Kind::NotExported);
  }
  // The brokered share resolves only under its full prefixed id, and the step keeps that id rather
  // than the bare one.
  auto shared = resolve_step("broker:7:files.entry#share", "x", json{{"who", "ana"}}, kFiles);
  ASSERT_TRUE(shared);
  EXPECT_EQ(std::get<OperationStep>(*shared).id, "broker:7:files.entry#share");
}

// Each case gives the argument object expected on the step, or the exact error. An object is taken
// as given. Null or an array falls back to the instruction's quoted phrase, straight or curly. An
// object wins over a phrase, and an empty object is not replaced by one, so the missing title is
// reported. A parameterless offer turns a non-object into {} but refuses stray keys. The consuming
// open passes any object unchecked.
TEST(ResolveStep, Arguments) {
  struct Case {
    const char* what;
    const char* id;
    const char* instruction;
    json arguments;
    std::expected<json, ResolveError> object;
  } cases[] = {
      {"an object is taken", "files.entry#rename", "x", json{{"title", "Q3"}}, json{{"title", "Q3"}}},
      {"null: the words' phrase", "files.entry#rename", "rename to \"Q3\"", nullptr, json{{"title", "Q3"}}},
      {"an array: the words' phrase", "files.entry#rename", "rename to \u201cQ3\u201d", json::array(),
       json{{"title", "Q3"}}},
      {"an object wins over the words", "files.entry#rename", "rename to \"Q3\"", json{{"title", "Q4"}},
       json{{"title", "Q4"}}},
      {"neither object nor phrase", "files.entry#rename", "rename it", "Q3",
       std::unexpected(
           unusable("Rename requires structured arguments and neither the answer nor the instruction "
                    "supplied a valid object"))},
      {"a required parameter missing", "files.entry#rename", "rename to \"Q3\"", json::object(),
       std::unexpected(unusable("the required argument `title` is missing"))},
      {"an unknown parameter", "files.entry#rename", "x", json{{"title", "Q3"}, {"colour", "red"}},
       std::unexpected(unusable("`colour` is not an argument of this action"))},
      {"a mistyped parameter", "files.entry#rename", "x", json{{"title", 3}},
       std::unexpected(
           unusable(actions::ActionArgs::bind_json(kFiles.offers[0].descriptor.parameters, json{{"title", 3}})
                        .error()
                        .display()))},
      {"no parameters, not an object", "files.entry#refresh", "refresh \"now\"", "now", json::object()},
      {"no parameters, an object", "files.entry#refresh", "x", json::object(), json::object()},
      {"no parameters, stray keys", "files.entry#refresh", "x", json{{"when", "now"}},
       std::unexpected(unusable("`when` is not an argument of this action"))},
      {"consuming, not an object", "files.app#open", "open it", json::array({1}), json::object()},
      {"consuming, unchecked object", "files.app#open", "open it", json{{"anything", 1}},
       json{{"anything", 1}}},
  };
  // Failures must match the whole expected error. Successes must keep the id, flag content
  // consumption only for the open offer, and record no confirmation, since none of these offers
  // asks for one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto step = resolve_step(c.id, c.instruction, c.arguments, kFiles);
    if (!c.object) {
      ASSERT_FALSE(step);
      EXPECT_EQ(step.error(), c.object.error());
      continue;
    }
    // debug() in the message shows which error came back when a success was expected.
    ASSERT_TRUE(step) << step.error().debug();
    const auto& op = std::get<OperationStep>(*step);
    EXPECT_EQ(op.id, c.id);
    EXPECT_EQ(op.arguments, *c.object);
    EXPECT_EQ(op.consumes_content, std::string_view(c.id) == "files.app#open");
    EXPECT_EQ(op.confirmation, GivenConfirmation{});
  }
}

// Delete accepts only the boolean true under "confirm": the string "true", false, 1, a missing
// key, null arguments or a phrase key are all refused. Purge needs "confirmation_phrase" equal
// byte for byte; case, spaces, a wrapping array or confirm: true are refused. A success records
// the kind, and the phrase only for the phrase kind.
TEST(ResolveStep, Confirmation) {
  using Kind = GivenConfirmation::Kind;
  const auto needs_confirm = unusable("Delete requires `confirm: true`");
  const auto needs_phrase = unusable("Purge requires the exact confirmation phrase");
  struct Case {
    const char* what;
    const char* id;
    json arguments;
    std::expected<GivenConfirmation, ResolveError> given;
  } cases[] = {
      {"confirmed", "files.entry#delete", json{{"confirm", true}}, GivenConfirmation{Kind::Confirmed, ""}},
      {"the text true", "files.entry#delete", json{{"confirm", "true"}}, std::unexpected(needs_confirm)},
      {"false", "files.entry#delete", json{{"confirm", false}}, std::unexpected(needs_confirm)},
      {"one", "files.entry#delete", json{{"confirm", 1}}, std::unexpected(needs_confirm)},
      {"missing", "files.entry#delete", json::object(), std::unexpected(needs_confirm)},
      {"not an object", "files.entry#delete", nullptr, std::unexpected(needs_confirm)},
      {"a phrase instead", "files.entry#delete", json{{"confirmation_phrase", "yes"}},
       std::unexpected(needs_confirm)},
      {"the exact phrase", "files.entry#purge", json{{"confirmation_phrase", "purge it all"}},
       GivenConfirmation{Kind::Phrase, "purge it all"}},
      {"another case", "files.entry#purge", json{{"confirmation_phrase", "Purge it all"}},
       std::unexpected(needs_phrase)},
      {"surrounding spaces", "files.entry#purge", json{{"confirmation_phrase", " purge it all "}},
       std::unexpected(needs_phrase)},
      {"inner spaces", "files.entry#purge", json{{"confirmation_phrase", "purge  it all"}},
       std::unexpected(needs_phrase)},
      {"not a text", "files.entry#purge", json{{"confirmation_phrase", json::array({"purge it all"})}},
       std::unexpected(needs_phrase)},
      {"confirm instead", "files.entry#purge", json{{"confirm", true}}, std::unexpected(needs_phrase)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto step = resolve_step(c.id, "x", c.arguments, kFiles);
    if (!c.given) {
      ASSERT_FALSE(step);
      EXPECT_EQ(step.error(), c.given.error());
      continue;
    }
    ASSERT_TRUE(step) << step.error().debug();
    const auto& op = std::get<OperationStep>(*step);
    EXPECT_EQ(op.confirmation, *c.given);
    // Both offers take no parameters, so {} here shows the confirmation key was taken out of the
    // arguments.
    EXPECT_EQ(op.arguments, json::object()) << "the confirmation never reaches the application";
  }
}

// confirm and confirmation_phrase are stripped from every offer's arguments, even where the offer
// asks no confirmation and the values have the wrong type (false, 3). They are never reported as
// unknown parameters. For delete, confirm: true is enough, and the extra phrase key is dropped.
TEST(ResolveStep, ConfirmationKeysNeverReachTheApplication) {
  struct Case {
    const char* id;
    json arguments;
    json object;
  } cases[] = {
      {"files.entry#rename", json{{"title", "a"}, {"confirm", true}, {"confirmation_phrase", "x"}},
       json{{"title", "a"}}},
      {"files.entry#refresh", json{{"confirm", false}}, json::object()},
      {"files.app#open", json{{"value", "v"}, {"confirmation_phrase", 3}}, json{{"value", "v"}}},
      {"files.entry#delete", json{{"confirm", true}, {"confirmation_phrase", "x"}}, json::object()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    auto step = resolve_step(c.id, "x", c.arguments, kFiles);
    ASSERT_TRUE(step) << step.error().debug();
    EXPECT_EQ(std::get<OperationStep>(*step).arguments, c.object);
  }
}

TEST(ResolveError, DebugFormQuotesTheText) {
  EXPECT_EQ((ResolveError{ResolveError::Kind::NotExported, "files.entry#x"}).debug(),
            "NotExported(\"files.entry#x\")");
  EXPECT_EQ(unusable("say \"hi\" \\ bye").debug(), "Unusable(\"say \\\"hi\\\" \\\\ bye\")");
}

}  // namespace
}  // namespace pelto::agent::plan
