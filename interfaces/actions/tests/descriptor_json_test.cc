// The published JSON form of descriptors: every field survives the trip, and bad text is refused.
#include "interfaces/actions/descriptor_json.h"

#include <gtest/gtest.h>

#include "interfaces/actions/tests/test_surface.h"

namespace pelto::actions {
namespace {

// Surveys the surface with the note present and show unavailable, so the descriptors cover
// availability, content input, a contract and background execution. Each one is dumped, parsed
// back, and compared both by re-dumping and field by field.
TEST(DescriptorJson, EveryDescriptorOfTheSurfaceRoundTrips) {
  auto all = door::survey(testing::notes_surface({.with_note = true, .show_available = false}));
  for (const auto& d : all) {
    SCOPED_TRACE(d.operation_id());
    std::string text = descriptor_to_json(d).dump();
    auto back = descriptor_from_json_text(text);
    ASSERT_TRUE(back) << back.error().display();
    // Re-serialising the parsed descriptor must give byte-identical text, which catches a field
    // that parses but is dropped or reordered on output.
    EXPECT_EQ(descriptor_to_json(*back).dump(), text);
    EXPECT_EQ(back->confirmation, d.confirmation);
    EXPECT_EQ(back->execution, d.execution);
    EXPECT_EQ(back->result, d.result);
    EXPECT_EQ(back->availability, d.availability);
    EXPECT_EQ(back->contract, d.contract);
    EXPECT_EQ(back->content_input, d.content_input);
  }
}

// Checks that parameter schemas come back as working schemas: two equal lines break kLinesSchema's
// uniqueItems after the trip. The early return skips the FAIL at the end once add-lines has been
// found.
TEST(DescriptorJson, SchemasAreEnforcedAfterTheTrip) {
  for (const auto& d : door::survey(testing::notes_surface())) {
    if (d.action_id != "add-lines") continue;
    auto back = descriptor_from_json_text(descriptor_to_json(d).dump());
    ASSERT_TRUE(back);
    auto bound = ActionArgs::bind_json(back->parameters, {{"lines", {"a", "a"}}});
    ASSERT_FALSE(bound);
    EXPECT_EQ(bound.error().kind(), ArgError::Kind::Schema);
    return;
  }
  FAIL() << "no add-lines";
}

TEST(DescriptorJson, MinimalAndBadTexts) {
  // The smallest accepted text names only resource_id and action_id. Everything else takes its
  // default: permission is Write, confirmation is none, and operation_id joins the two ids as
  // "r#a".
  auto minimal = descriptor_from_json_text(R"({"resource_id":"r","action_id":"a"})");
  ASSERT_TRUE(minimal) << minimal.error().display();
  EXPECT_EQ(minimal->operation_id(), "r#a");
  EXPECT_EQ(minimal->permission, Permission::Write);
  EXPECT_EQ(minimal->confirmation, Confirmation::none());

  // Each text is refused for its own reason: not an object, a missing or repeated key, a wrongly
  // typed value, an unknown enum word, an unknown or incomplete confirmation, a non-boolean
  // cancellable, two result variants at once, a type word that type_from_word rejects, a parameter
  // with no name, or parameters not given as an array. The last three hold sub-objects the parser
  // does not accept in that shape.
  const char* bad[] = {
      R"([])",
      R"({"action_id":"a"})",
      R"({"resource_id":"r","action_id":"a","resource_id":"s"})",
      R"({"resource_id":"r","action_id":7})",
      R"({"resource_id":"r","action_id":"a","risk":"Deadly"})",
      R"({"resource_id":"r","action_id":"a","confirmation":{"Phrase":{}}})",
      R"({"resource_id":"r","action_id":"a","confirmation":"Maybe"})",
      R"({"resource_id":"r","action_id":"a","execution":{"Background":{"cancellable":"yes"}}})",
      R"({"resource_id":"r","action_id":"a","result":{"Resource":{},"Job":{}}})",
      R"({"resource_id":"r","action_id":"a","parameters":[{"name":"x","type":"string"}]})",
      R"({"resource_id":"r","action_id":"a","parameters":[{"type":"text"}]})",
      R"({"resource_id":"r","action_id":"a","parameters":{}})",
      R"({"resource_id":"r","action_id":"a","content_input":{"description":"d"}})",
      R"({"resource_id":"r","action_id":"a","contract":{"capabilities":["x"]}})",
      R"({"resource_id":"r","action_id":"a","availability":{"reason":"x"}})",
  };
  // The text is streamed into the failure message so that the failing case is named.
  for (const char* text : bad) EXPECT_FALSE(descriptor_from_json_text(text)) << text;
}

}  // namespace
}  // namespace pelto::actions
