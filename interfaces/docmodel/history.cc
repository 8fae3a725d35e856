/*
 * Writes commits stamped with the wall clock, optionally wrapping the message and an action
 * context into one JSON object, and reads them back. versions parses each such message whole,
 * while version_message uses a SAX reader that pulls out only the top-level message string without
 * building the context; where a message is not a stamped object the raw text stands. record_run
 * and runs append to and read the document's run list, whose entries are maps with the keys below.
 */
#include "interfaces/docmodel/history.h"

#include <chrono>

#include "interfaces/docmodel/detail.h"

namespace pelto::history {

namespace {
namespace key = model::key;
constexpr std::string_view kRunId = "run_id", kRequest = "request", kDecision = "decision",
                           kAssignedBy = "assigned_by", kAuthor = "author", kTime = "time_ms",
                           kOutcome = "outcome";
}  // namespace

int64_t wall_clock_ms() {
  using namespace std::chrono;
  // Milliseconds since the Unix epoch, the epoch of system_clock.
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::optional<crdt::ChangeHash> commit_stamped(crdt::Document& doc) {
  return doc.commit(crdt::CommitOptions{std::nullopt, wall_clock_ms()});
}

std::optional<crdt::ChangeHash> commit_stamped_with_message(crdt::Document& doc, std::string_view message,
                                                            const std::optional<nlohmann::json>& context) {
  std::string text(message);
  if (context) {
    // ordered_json keeps insertion order, so the dump writes "message" before "context".
    nlohmann::ordered_json j;
    j["message"] = message;
    j["context"] = *context;
    text = j.dump();
  }
  return doc.commit(crdt::CommitOptions{std::move(text), wall_clock_ms()});
}

// Recognises the schema's first change by all four of: no dependencies, sequence 1, the genesis
// message and the genesis actor.
bool is_schema_genesis(const crdt::ChangeMeta& change) {
  return change.deps.empty() && change.seq == 1 && change.message == model::kGenesisMessage &&
         change.actor == crdt::ActorId::from_string(model::kGenesisActor);
}

namespace {

// A cheap filter: only text starting with '{' is worth parsing, so plain messages never reach the
// JSON parser.
bool may_be_stamped(const std::optional<std::string>& message) {
  return message && !message->empty() && message->front() == '{';
}

// Reads a stamped message's own message without building its context: the top-level object's last
// "message" value when it is a string, and whether a "context" key is there.
class StampedMessage : public nlohmann::json_sax<nlohmann::json> {
 public:
  // The message, when the text is a whole stamped object.
  static std::optional<std::string> read(const std::string& text) {
    StampedMessage sax;
    // Gives nothing when the text is not one complete JSON value, when the top level is not an
    // object, when no top-level context key was seen, or when the last message value is not a
    // string.
    if (!nlohmann::json::sax_parse(text, &sax) || !sax.object_ || !sax.context_) return std::nullopt;
    return std::move(sax.message_);
  }

  bool null() override { return other_value(); }
  bool boolean(bool) override { return other_value(); }
  bool number_integer(number_integer_t) override { return other_value(); }
  bool number_unsigned(number_unsigned_t) override { return other_value(); }
  bool number_float(number_float_t, const string_t&) override { return other_value(); }
  bool binary(binary_t&) override { return other_value(); }
  bool string(string_t& value) override {
    // Only a string directly under the top-level object, right after its "message" key, is kept.
    if (depth_ == 1 && at_message_) {
      message_ = std::move(value);
      at_message_ = false;
      return true;
    }
    return other_value();
  }
  bool start_object(std::size_t) override {
    // Only the outermost value can set object_, so a top-level array or scalar never counts as
    // stamped.
    if (depth_ == 0) object_ = true;
    return open();
  }
  bool start_array(std::size_t) override { return open(); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    // Keys of nested objects are ignored, so a "message" or "context" inside the context does not
    // count.
    if (depth_ != 1) return true;
    at_message_ = name == "message";
    context_ = context_ || name == "context";
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  // A later "message" key that holds no string leaves none, as the last value of a key is the one read.
  bool other_value() {
    if (depth_ == 1 && at_message_) message_.reset();
    at_message_ = false;
    return true;
  }
  bool open() {
    // Opening a container is itself a value, so "message": {...} clears an earlier string message
    // before descending.
    other_value();
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  size_t depth_ = 0;
  bool object_ = false;
  bool at_message_ = false;
  bool context_ = false;
  std::optional<std::string> message_;
};

}  // namespace

std::vector<Version> versions(const crdt::Document& doc) {
  std::vector<Version> out;
  for (const auto& c : doc.changes()) {
    Version v{c.hash, c.actor.hex(), c.seq, c.time_ms, c.message, std::nullopt, is_schema_genesis(c)};
    if (may_be_stamped(c.message)) {
      // Parses without exceptions: malformed text gives a discarded value, which is not an object,
      // and the raw message is kept with no context.
      auto j = nlohmann::json::parse(*c.message, nullptr, false);
      if (j.is_object() && j.contains("message") && j["message"].is_string() && j.contains("context")) {
        v.message = j["message"].get<std::string>();
        v.context = j["context"];
      }
    }
    out.push_back(std::move(v));
  }
  return out;
}

std::optional<std::string> version_message(const crdt::ChangeMeta& change) {
  if (!may_be_stamped(change.message)) return change.message;
  // When the text only looks stamped, the raw message stands, as in versions.
  if (auto own = StampedMessage::read(*change.message)) return own;
  return change.message;
}

Result<void> record_run(crdt::Document& doc, model::Model& m, const RunEntry& entry) {
  if (entry.run_id.empty()) return fail("a run entry needs a run id");
  // The run list is created on first use and its id stored in the caller's model, so later calls
  // append to the same list.
  if (!m.runs) {
    PELTO_TRY(auto runs, doc.put_object(m.folio, key::runs, crdt::ObjType::List), "create the run history");
    m.runs = runs;
  }
  PELTO_TRY(auto e, doc.insert_object(*m.runs, doc.length(*m.runs), crdt::ObjType::Map),
            "append a run entry");
  PELTO_CHECK(doc.put(e, kRunId, entry.run_id), "run id");
  PELTO_CHECK(doc.put(e, kRequest, entry.request), "run request");
  PELTO_CHECK(doc.put(e, kDecision, entry.decision), "run decision");
  // assigned_by is the only optional field and is written only when set.
  if (entry.assigned_by) PELTO_CHECK(doc.put(e, kAssignedBy, *entry.assigned_by), "run assigned by");
  PELTO_CHECK(doc.put(e, kAuthor, entry.author), "run author");
  PELTO_CHECK(doc.put(e, kTime, entry.time_ms), "run time");
  PELTO_CHECK(doc.put(e, kOutcome, entry.outcome), "run outcome");
  return {};
}

std::vector<RunEntry> runs(const crdt::Document& doc, const model::Model& m) {
  std::vector<RunEntry> out;
  if (!m.runs) return out;
  for (const auto& entry : doc.values(*m.runs)) {
    const auto* v = &entry;
    // Elements that are not maps, or maps without a nonempty run id, are skipped; other missing
    // fields read as empty strings.
    if (!v->is_object() || v->object_type != crdt::ObjType::Map) continue;
    const auto& e = *v->object();
    auto id = model::detail::str(doc, e, kRunId);
    if (!id || id->empty()) continue;
    RunEntry r;
    r.run_id = *id;
    r.request = model::detail::str(doc, e, kRequest).value_or("");
    r.decision = model::detail::str(doc, e, kDecision).value_or("");
    r.assigned_by = model::detail::str(doc, e, kAssignedBy);
    r.author = model::detail::str(doc, e, kAuthor).value_or("");
    auto t = doc.get(e, kTime);
    // The time accepts a uint64 that fits in int64; anything else reads as 0.
    r.time_ms = t ? t->as_int().value_or(0) : 0;
    r.outcome = model::detail::str(doc, e, kOutcome).value_or("");
    out.push_back(std::move(r));
  }
  return out;
}

}  // namespace pelto::history
