/*
 * Checks validate_envelope against a table of task runs, each either accepted or refused with one
 * expected text, then checks what an accepted run yields. The helpers build a well-formed lease
 * whose action context names the same id and title with kind "task". Each case bends one or two
 * fields through the `with` lambda, which copies the run, applies the change and returns the copy.
 * Cases that break two rules at once fix the order of the checks: version and run id first, then
 * the id, title and lease bounds, then the context's JSON, then its binding to the run.
 */
#include "apps/agent/session/task_envelope.h"

#include <gtest/gtest.h>

#include "apps/agent/session/task_texts.h"

namespace pelto::agent {
namespace {

// The context a Task Center sends for task `id` titled `title`.
std::string binding(std::string_view id, std::string_view title, std::string_view kind = "task") {
  // ordered_json keeps keys in insertion order, so equal arguments dump to the same text. The
  // group's id, label and kind are what the cases below vary to get kUnboundContext.
  return nlohmann::ordered_json{{"action_label", "Run a task"},
                                {"group", {{"id", id}, {"label", title}, {"kind", kind}}}}
      .dump();
}

// The defaults give the run the "well formed" case accepts. Because the context is built from the
// same id and title parameters, changing either here keeps the context in step, so only the field
// checks can refuse it.
collab::TaskRun lease(std::string id = "t-1", std::string title = "open the file", uint32_t lease = 1) {
  // Positional order is version, run id, task id, title, lease, the model-planning flag, then the
  // context text.
  return collab::TaskRun{1, "run-1", id, title, lease, false, binding(id, title)};
}

// One table row; `name` only labels the failure output.
struct EnvelopeCase {
  const char* name;
  collab::TaskRun run;
  std::string_view refusal;  // empty: accepted
};

TEST(TaskEnvelope, IsCheckedInOrder) {
  // The pairs probe both limits: 256 bytes of id and 4096 of title are still accepted, and one
  // byte more is refused with kBadFields, so both bounds are inclusive.
  const std::string id256(256, 'i'), id257(257, 'i');
  const std::string title4096(4096, 't'), title4097(4097, 't');
  auto with = [](collab::TaskRun run, auto change) {
    change(run);
    return run;
  };
  // Rows that break two rules expect the earlier check's text. "version before fields" has an
  // empty id and title and lease 0 yet reports kBadVersion. "fields before context" has lease 0
  // and an unparsable context yet reports kBadFields.
  const std::vector<EnvelopeCase> cases = {
      {"well formed", lease(), ""},
      {"version 2", with(lease(), [](auto& r) { r.version = 2; }), task_texts::kBadVersion},
      {"version 0", with(lease(), [](auto& r) { r.version = 0; }), task_texts::kBadVersion},
      {"empty run id", with(lease(), [](auto& r) { r.run_id = ""; }), task_texts::kBadVersion},
      {"version before fields", with(lease("", "", 0), [](auto& r) { r.version = 2; }),
       task_texts::kBadVersion},
      {"id of 256 bytes", lease(id256), ""},
      {"id of 257 bytes", lease(id257), task_texts::kBadFields},
      {"id of only white space", lease(" \t\n"), task_texts::kBadFields},
      {"title of 4096 bytes", lease("t-1", title4096), ""},
      {"title of 4097 bytes", lease("t-1", title4097), task_texts::kBadFields},
      {"title of only spaces", lease("t-1", "    "), task_texts::kBadFields},
      {"empty title", lease("t-1", ""), task_texts::kBadFields},
      {"lease 0", lease("t-1", "open the file", 0), task_texts::kBadFields},
      {"lease 1", lease("t-1", "open the file", 1), ""},
      {"lease 128", lease("t-1", "open the file", 128), ""},
      {"lease 129", lease("t-1", "open the file", 129), task_texts::kBadFields},
      {"fields before context", with(lease("t-1", "x", 0), [](auto& r) { r.action_context_json = "{"; }),
       task_texts::kBadFields},
      {"context not JSON", with(lease(), [](auto& r) { r.action_context_json = "{"; }),
       task_texts::kBadContext},
      {"empty context", with(lease(), [](auto& r) { r.action_context_json = ""; }), task_texts::kBadContext},
      {"context with a duplicated key",
       with(lease(), [](auto& r) { r.action_context_json = R"({"purpose":"a","purpose":"b"})"; }),
       task_texts::kBadContext},
      {"context without a group", with(lease(), [](auto& r) { r.action_context_json = "{}"; }),
       task_texts::kUnboundContext},
      {"context of another title",
       with(lease(), [](auto& r) { r.action_context_json = binding("t-1", "open the other file"); }),
       task_texts::kUnboundContext},
      {"context of another id",
       with(lease(), [](auto& r) { r.action_context_json = binding("t-2", "open the file"); }),
       task_texts::kUnboundContext},
      {"context of another kind",
       with(lease(), [](auto& r) { r.action_context_json = binding("t-1", "open the file", "agent-run"); }),
       task_texts::kUnboundContext},
      {"title that differs only in white space",
       with(lease("t-1", " open the file"),
            [](auto& r) { r.action_context_json = binding("t-1", "open the file"); }),
       task_texts::kUnboundContext},
  };
  for (const auto& c : cases) {
    auto checked = validate_envelope(c.run);
    // gtest evaluates a streamed message only when the expectation fails, so error() is read only
    // on a refused result.
    if (c.refusal.empty()) {
      EXPECT_TRUE(checked) << c.name << ": " << checked.error();
    } else {
      // ASSERT ends the test on a run that was accepted when it should have been refused, before
      // error() is read from a result holding a value.
      ASSERT_FALSE(checked) << c.name;
      EXPECT_EQ(checked.error(), c.refusal) << c.name;
    }
  }
}

// An accepted envelope yields the parsed context: the label from the context text and the group
// with id "t-1", title "open the file" and kind "task".
TEST(TaskEnvelope, AcceptedContextIsTheRunsContext) {
  auto checked = validate_envelope(lease());
  ASSERT_TRUE(checked);
  EXPECT_EQ(checked->action_label, "Run a task");
  EXPECT_EQ(checked->group, (actions::ActionGroup{"t-1", "open the file", "task"}));
}

}  // namespace
}  // namespace pelto::agent
