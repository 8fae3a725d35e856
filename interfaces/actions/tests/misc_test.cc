// The small calls: content hashes, invocation ids, provider rooms, operation types, text inputs,
// the registry.
#include <set>

#include <gtest/gtest.h>

#include "interfaces/actions/invocation.h"
#include "interfaces/actions/outcome.h"
#include "interfaces/actions/registry.h"
#include "interfaces/actions/remote.h"
#include "interfaces/actions/resource.h"

namespace pelto::actions {
namespace {

// The cases show a content id must be "pelto.content:" followed by the full 64-character
// lower-case hash. An empty, 63-character or upper-case hash, a different prefix or a bare hash
// all give no hash, and content_resource_id builds the accepted form.
TEST(ContentHash, OnlyContentResourcesWithAHash) {
  const std::string hash = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  struct Case {
    std::string id;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"pelto.content:" + hash, hash},
      {outcome::content_resource_id(hash), hash},
      {"pelto.content:", std::nullopt},
      {"pelto.content:" + hash.substr(1), std::nullopt},
      {"pelto.content:" + std::string(64, 'A'), std::nullopt},
      {"pelto.contents:" + hash, std::nullopt},
      {"photos.photo:" + hash, std::nullopt},
      {hash, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome::content_hash(c.id), c.want) << c.id;
}

// Makes 100 ids and checks the 36-character form, the version digit 4 at index 14, and a variant
// digit of 8, 9, a or b at index 19. It also checks that parse round-trips each id and that all
// 100 are distinct.
TEST(Invocation, FreshVersionFourIds) {
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    auto id = InvocationId::new_();
    const std::string& s = id.to_string();
    ASSERT_EQ(s.size(), 36u);
    EXPECT_EQ(s[14], '4') << s;                                          // version
    EXPECT_NE(std::string("89ab").find(s[19]), std::string::npos) << s;  // variant
    EXPECT_EQ(InvocationId::parse(s), id);
    seen.insert(s);
  }
  EXPECT_EQ(seen.size(), 100u);
  // parse rejects text that is not a UUID but accepts upper-case hex, printing it back in lower
  // case.
  EXPECT_EQ(InvocationId::parse("not-a-uuid"), std::nullopt);
  EXPECT_EQ(InvocationId::parse("6F9619FF-8B86-D011-B42D-00C04FC964FF")->to_string(),
            "6f9619ff-8b86-d011-b42d-00c04fc964ff");
}

// Only the word workspace matches, in either case of its first letter. Plurals, prefixes, padding,
// other words and empty text do not.
TEST(Remote, WorkspaceProviderRoom) {
  EXPECT_TRUE(remote::workspace_provider_room("workspace"));
  EXPECT_TRUE(remote::workspace_provider_room("Workspace"));
  for (const char* other : {"", "workspaces", " workspace", "work", "7", "room"}) {
    EXPECT_FALSE(remote::workspace_provider_room(other)) << other;
  }
}

// Each constructor answers true to one predicate, while failed is a plain failure that answers
// false to all of them.
TEST(Remote, ActionHostErrorsSayHowTheActionDidNotComplete) {
  EXPECT_EQ(ActionHostError::no_answer().display(), "the action host did not answer");
  EXPECT_EQ(ActionHostError::refused("busy").display(), "busy");
  EXPECT_TRUE(ActionHostError::no_answer().is_timed_out());
  EXPECT_TRUE(ActionHostError::unknown_invocation().is_not_found());
  EXPECT_TRUE(ActionHostError::cancelled().is_cancelled());
  EXPECT_TRUE(ActionHostError::local_only().is_unsupported());
  EXPECT_TRUE(ActionHostError::refused("busy").is_refused());
  const ActionHostError failed = ActionHostError::failed("busy");
  EXPECT_FALSE(failed.is_refused() || failed.is_timed_out() || failed.is_not_found() ||
               failed.is_cancelled() || failed.is_unsupported());
}

// Given a JSON payload, enforce_operation_type wraps it with the declared type, and a type ending
// in ".action" is a document action.
TEST(OperationType, EnforcedAgainstTheDeclaration) {
  auto ok = resource::enforce_operation_type("chat.action", nlohmann::json{{"DeleteChannel", {{"id", "c"}}}});
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->operation_type, "chat.action");
  EXPECT_TRUE(ok->is_document_action());
  EXPECT_FALSE(ok->is_device_operation());

  // Given an already encoded action, the declared type must match the encoded one; otherwise the
  // error names both.
  auto mismatch = resource::enforce_operation_type("chat.operation", EncodedAction{"chat.action", "X"});
  ASSERT_FALSE(mismatch);
  EXPECT_EQ(mismatch.error().display(),
            "the action is declared as `chat.operation` but encoded `chat.action`");
  // Malformed types are refused: empty text, nothing before the dot, no dot at all, or a suffix
  // other than the known ones.
  for (const char* bad : {"", ".action", "chat", "chat.actions"}) {
    EXPECT_FALSE(resource::enforce_operation_type(bad, nlohmann::json("X"))) << bad;
  }
}

// derive_input takes label, placeholder, example and required flag. The name is the label
// lower-cased with an underscore for the space, and the description appends the example, which is
// also stored in constraints.examples. Without an example, the placeholder goes in parentheses and
// no constraints are set.
TEST(TextInput, DerivedParameter) {
  auto path = resource::derive_input({"File path", "", "/var/workspace/report.pdf", true});
  EXPECT_EQ(path.name, "file_path");
  EXPECT_EQ(path.type, ParamType::Text);
  EXPECT_TRUE(path.required);
  EXPECT_EQ(path.description, "File path, for example /var/workspace/report.pdf");
  ASSERT_TRUE(path.constraints);
  EXPECT_EQ((*path.constraints)["examples"][0], "/var/workspace/report.pdf");

  auto message = resource::derive_input({"Message", "type a message…", "", false});
  EXPECT_EQ(message.name, "message");
  EXPECT_FALSE(message.required);
  EXPECT_EQ(message.description, "Message (type a message…)");
  EXPECT_FALSE(message.constraints);
}

// The encoder receives the text trimmed of spaces, including no-break and ideographic spaces. When
// no argument is given at all, it receives empty text.
TEST(TextInput, EncoderGetsTheTrimmedTextOrNothing) {
  std::string got = "unset";
  ActionSpec declared =
      ActionSpec("post", "Post message")
          .with_text_input({"Message", "type…", "", false}, [&](std::string_view text) -> Encoded {
            got = std::string(text);
            return EncodedAction{"chat.action", "X"};
          });
  ASSERT_EQ(declared.parameters.size(), 1u);
  ASSERT_TRUE((*declared.encoder)(ActionArgs::single_text("message", "  hi  ")));
  EXPECT_EQ(got, "hi");
  ASSERT_TRUE((*declared.encoder)(ActionArgs::single_text("message", "\u00a0hi\u3000")));  // Unicode spaces too
  EXPECT_EQ(got, "hi");
  ASSERT_TRUE((*declared.encoder)(ActionArgs()));
  EXPECT_EQ(got, "");
}

// add accepts only a new ".action" type paired with a callable executor. A duplicate, an operation
// type, an empty prefix and an empty Executor are all refused, and operation_types lists the two
// that were accepted.
TEST(Registry, OneExecutorPerDocumentActionType) {
  ActionRegistry registry = ActionRegistry::new_();
  auto noop = [](crdt::Document&, const ExecutionRequest&) -> Result<ExecutorAnswer> {
    return ExecutorAnswer::done();
  };
  EXPECT_TRUE(registry.add("chat.action", noop));
  EXPECT_FALSE(registry.add("chat.action", noop));
  EXPECT_FALSE(registry.add("chat.operation", noop));
  EXPECT_FALSE(registry.add(".action", noop));
  EXPECT_FALSE(registry.add("photos.action", Executor{}));
  EXPECT_TRUE(registry.add("photos.action", noop));
  EXPECT_NE(registry.find("chat.action"), nullptr);
  EXPECT_EQ(registry.find("word-processor.action"), nullptr);
  EXPECT_EQ(registry.operation_types(), (std::vector<std::string>{"chat.action", "photos.action"}));
}

}  // namespace
}  // namespace pelto::actions
