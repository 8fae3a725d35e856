/*
 * Translates collaboration envelopes between the domain types and Cap'n Proto frames. decode
 * checks that the frame is whole words, copies it when it is misaligned, reads it under a
 * traversal limit and hands the root to envelope, which reads the target, the sender and the body
 * in turn. Every helper on that path copies text and data out, and turns an unknown enumerant or
 * union form into a failure with context. encode fills a message builder through write_route and
 * write_body, checks the serialized size against the frame limit, then writes straight into the
 * returned bytes. Cap'n Proto exceptions on either path become failed Results.
 */
#include "interfaces/collab/codec.h"

#include <cstring>

#include <capnp/message.h>
#include <capnp/serialize.h>
#include <kj/exception.h>
#include <kj/io.h>

#include "interfaces/collab/wire.capnp.h"

namespace pelto::collab {
namespace {

namespace w = wire;

// Merges lambdas into one callable, so std::visit in write_body picks the lambda whose parameter
// matches the active alternative. A variant alternative with no lambda does not compile.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// ---- reading ---------------------------------------------------------------------------------

std::string text(capnp::Text::Reader r) { return std::string(r.cStr(), r.size()); }
// Copies the bytes, so the result outlives the message reader.
Bytes data(capnp::Data::Reader r) { return Bytes(r.begin(), r.end()); }

Result<RoomId> room_id(capnp::Data::Reader r) {
  // Only exactly 16 bytes are accepted: a 15-byte id fails with "a room id of 15 bytes".
  if (r.size() != 16) return failf("a room id of {} bytes (a room id has 16)", r.size());
  RoomId id;
  std::memcpy(id.data(), r.begin(), 16);
  return id;
}

Result<Role> role(w::Role r) {
  switch (r) {
    case w::Role::AGENT: return Role::agent;
    case w::Role::APPLICATION: return Role::application;
    case w::Role::PERSON: return Role::person;
    case w::Role::HOST: return Role::host;
  }
  // Reached only for a value outside the known enumerants, which a wire enum can carry. It fails
  // rather than guess.
  return failf("unknown role {}", static_cast<unsigned>(r));
}

// Group is a generated record group, one under Route and one under DocumentWanted, with the same
// untitled-or-named union. Untitled reads as an empty optional.
template <class Group>
Result<std::optional<std::string>> record(typename Group::Reader g) {
  switch (g.which()) {
    case Group::UNTITLED: return std::optional<std::string>{};
    case Group::NAMED: return std::optional<std::string>{text(g.getNamed())};
  }
  return fail("unknown record form");
}

// Each failing part gets the context "read a route". app is copied as it is.
Result<Route> route(w::Route::Reader r) {
  Route out;
  out.app = text(r.getApp());
  PELTO_TRY(out.room, room_id(r.getRoom()), "read a route");
  PELTO_TRY(out.record, record<w::Route::Record>(r.getRecord()), "read a route");
  return out;
}

// Cannot fail: each entry is five text fields, copied in list order.
std::vector<CatalogueEntry> entries(capnp::List<w::CatalogueEntry>::Reader list) {
  std::vector<CatalogueEntry> out;
  out.reserve(list.size());
  for (auto e : list)
    out.push_back({text(e.getProviderRoom()), text(e.getApp()), text(e.getResourceId()),
                   text(e.getActionId()), text(e.getDescriptorJson())});
  return out;
}

Result<ActionState> action_state(w::ActionState s) {
  switch (s) {
    case w::ActionState::UNKNOWN: return ActionState::unknown;
    case w::ActionState::PENDING: return ActionState::pending;
    case w::ActionState::RUNNING: return ActionState::running;
    case w::ActionState::COMPLETED: return ActionState::completed;
    case w::ActionState::FAILED: return ActionState::failed;
    case w::ActionState::CANCELLED: return ActionState::cancelled;
  }
  return failf("unknown action state {}", static_cast<unsigned>(s));
}

// The status code is the enumerant's position, on both sides.
static_assert(static_cast<uint16_t>(w::TaskStatus::ACCEPTED) == 0 &&
              static_cast<uint16_t>(w::TaskStatus::CANCELLED) == 4);
// write_body converts ActionState to the wire enum by its number, which holds only while the last
// enumerant has the same value on both sides.
static_assert(static_cast<uint16_t>(w::ActionState::CANCELLED) ==
              static_cast<uint16_t>(ActionState::cancelled));

Result<TaskStatus> task_status(w::TaskStatus s) {
  // Converts by number after a range check against the last domain status, so both enums must list
  // the statuses in the same order.
  if (static_cast<unsigned>(s) > static_cast<unsigned>(TaskStatus::cancelled))
    return failf("unknown task status {}", static_cast<unsigned>(s));
  return static_cast<TaskStatus>(static_cast<unsigned>(s));
}

Result<Body> body(w::Body::Reader b) {
  // No default: a kind added to the schema does not build (-Wswitch) until it is read here.
  switch (b.which()) {
    case w::Body::HELLO: {
      auto h = b.getHello();
      Hello out;
      PELTO_TRY(out.role, role(h.getRole()), "read hello");
      out.connection_id = text(h.getConnectionId());
      PELTO_TRY(out.route, route(h.getRoute()), "read hello");
      auto key = h.getSigningKey();
      // The signing-key union: KEY fills signing_key, NONE leaves it unset, and any other form
      // fails the whole hello.
      if (key.which() == w::Hello::SigningKey::KEY)
        out.signing_key = data(key.getKey());
      else if (key.which() != w::Hello::SigningKey::NONE)
        return fail("unknown signing key form");
      return out;
    }
    case w::Body::JOIN: {
      // The room id must be 16 bytes here too, or the join fails with the context "read join".
      PELTO_TRY(auto room, room_id(b.getJoin().getRoom()), "read join");
      return Join{room};
    }
    case w::Body::DOCUMENT_REQUEST: return DocumentRequest{};
    case w::Body::DOCUMENT_WANTED: {
      auto d = b.getDocumentWanted();
      PELTO_TRY(auto rec, record<w::DocumentWanted::Record>(d.getRecord()), "read document request");
      return DocumentWanted{text(d.getApp()), std::move(rec)};
    }
    case w::Body::DOCUMENT_MUTATION: {
      auto m = b.getDocumentMutation();
      switch (m.which()) {
        // MISSING is a message without a mutation. The writer emits it for an empty mutation.
        case w::DocumentMutation::MISSING: return DocumentMutationMessage{};
        case w::DocumentMutation::SNAPSHOT:
          return DocumentMutationMessage{
              DocumentMutation{DocumentMutation::Kind::snapshot, data(m.getSnapshot())}};
        case w::DocumentMutation::CHANGE:
          return DocumentMutationMessage{
              DocumentMutation{DocumentMutation::Kind::change, data(m.getChange())}};
      }
      return fail("unknown document mutation form");
    }
    case w::Body::PRESENCE_ANNOUNCE: return PresenceAnnounce{text(b.getPresenceAnnounce().getRoomText())};
    // Aggregate initialization is positional. These text fields must follow the member order of
    // the struct, or a reordering there silently swaps values of the same type.
    case w::Body::ACTION_STARTED: {
      auto a = b.getActionStarted();
      return ActionStarted{text(a.getInvocation()), text(a.getRunContextJson()), text(a.getName()),
                           text(a.getResourceId()), text(a.getResourceLabel())};
    }
    case w::Body::CARET_POSITION: {
      auto c = b.getCaretPosition();
      return CaretPosition{text(c.getName()), text(c.getBlockId()), c.getOffset()};
    }
    case w::Body::ACTION_FINISHED: return ActionFinished{text(b.getActionFinished().getInvocation())};
    case w::Body::CATALOGUE_REQUEST: return CatalogueRequest{};
    case w::Body::CATALOGUE_PUBLISH: return CataloguePublish{entries(b.getCataloguePublish().getEntries())};
    case w::Body::CATALOGUE_REPLY: {
      auto r = b.getCatalogueReply();
      switch (r.which()) {
        // The reply holds either the catalogue entries or a refusal reason, never both.
        case w::CatalogueReply::ENTRIES: return CatalogueReply{entries(r.getEntries())};
        case w::CatalogueReply::REFUSAL: return CatalogueReply{CatalogueRefusal{text(r.getRefusal())}};
      }
      return fail("unknown catalogue reply form");
    }
    case w::Body::ACTION_REQUEST: {
      auto a = b.getActionRequest();
      return ActionRequest{text(a.getInvocation()), text(a.getProviderRoom()),  text(a.getResourceId()),
                           text(a.getActionId()),   text(a.getArgumentsJson()), text(a.getContextJson())};
    }
    case w::Body::ADMISSION: {
      auto a = b.getAdmission();
      switch (a.which()) {
        // An empty refused reason means admitted, and the writer maps it back the same way.
        case w::Admission::ADMITTED: return Admission{text(a.getInvocation()), std::nullopt};
        case w::Admission::REFUSED: return Admission{text(a.getInvocation()), text(a.getRefused())};
      }
      return fail("unknown admission form");
    }
    case w::Body::STATUS_QUERY: return StatusQuery{text(b.getStatusQuery().getInvocation())};
    case w::Body::ACTION_STATUS: {
      auto s = b.getActionStatus();
      // An unknown state fails the message instead of passing through.
      PELTO_TRY(auto state, action_state(s.getState()), "read action status");
      return ActionStatus{text(s.getInvocation()), state, text(s.getOutputJson()), text(s.getMessage())};
    }
    case w::Body::CANCEL_REQUEST: return CancelRequest{text(b.getCancelRequest().getInvocation())};
    case w::Body::CANCELLATION_QUERY: return CancellationQuery{text(b.getCancellationQuery().getRunId())};
    case w::Body::CANCELLATION_STATUS: {
      auto c = b.getCancellationStatus();
      return CancellationStatus{text(c.getRunId()), c.getCancelled()};
    }
    case w::Body::TASK_RUN: {
      auto t = b.getTaskRun();
      // The non-text fields are copied as plain values. Every field follows the member order of
      // the struct.
      return TaskRun{t.getVersion(),
                     text(t.getRunId()),
                     text(t.getId()),
                     text(t.getTitle()),
                     t.getLease(),
                     t.getModelPlanning(),
                     text(t.getActionContextJson())};
    }
    case w::Body::TASK_RUN_STATUS: {
      auto t = b.getTaskRunStatus();
      PELTO_TRY(auto status, task_status(t.getStatus()), "read task-run status");
      return TaskRunStatus{text(t.getRunId()), status, text(t.getText())};
    }
    case w::Body::REFUSED: {
      auto r = b.getRefused();
      return Refused{text(r.getKind()), text(r.getReason())};
    }
    case w::Body::DROPPED: return Dropped{text(b.getDropped().getReason())};
    case w::Body::TASK_MINT: {
      auto t = b.getTaskMint();
      return TaskMint{text(t.getAgent()), text(t.getId()), text(t.getTitle()), t.getLease(),
                      t.getModelPlanning()};
    }
    case w::Body::TASK_MINTED: {
      auto t = b.getTaskMinted();
      return TaskMinted{text(t.getRunId()), text(t.getId())};
    }
    case w::Body::TASK_CANCEL: return TaskCancel{text(b.getTaskCancel().getRunId())};
  }
  // Reached for a body discriminant that the switch does not list.
  return failf("unknown message kind {}", static_cast<unsigned>(b.which()));
}

// Reads the target, then the sender, then the body. The first failure ends the read, with context
// that names the part.
Result<Envelope> envelope(w::Envelope::Reader e) {
  Envelope out;
  auto target = e.getTarget();
  switch (target.which()) {
    case w::Envelope::Target::ROOM: out.target = ToRoom{}; break;
    case w::Envelope::Target::ROUTE: {
      PELTO_TRY(auto r, route(target.getRoute()), "read the target");
      out.target = std::move(r);
      break;
    }
    // An unrecognized tag in the target union fails rather than fall back to a default.
    default: return fail("unknown target form");
  }
  auto sender = e.getSender();
  switch (sender.which()) {
    // No sender leaves out.sender empty.
    case w::Envelope::Sender::NONE: break;
    case w::Envelope::Sender::PARTICIPANT: {
      auto p = sender.getParticipant();
      Sender s;
      s.connection_id = text(p.getConnectionId());
      PELTO_TRY(s.role, role(p.getRole()), "read the sender");
      PELTO_TRY(s.route, route(p.getRoute()), "read the sender");
      out.sender = std::move(s);
      break;
    }
    default: return fail("unknown sender form");
  }
  PELTO_TRY(out.body, body(e.getBody()), "read the body");
  return out;
}

// ---- writing ---------------------------------------------------------------------------------

capnp::Text::Reader as_text(const std::string& s) { return capnp::Text::Reader(s.c_str(), s.size()); }
// These views point into the caller's bytes. The setters copy them into the message, so the views
// need to live only for the call.
capnp::Data::Reader as_data(const Bytes& b) { return capnp::Data::Reader(b.data(), b.size()); }
capnp::Data::Reader as_data(const RoomId& r) { return capnp::Data::Reader(r.data(), r.size()); }

w::Role wire_role(Role r) {
  switch (r) {
    case Role::agent: return w::Role::AGENT;
    case Role::application: return w::Role::APPLICATION;
    case Role::person: return w::Role::PERSON;
    case Role::host: return w::Role::HOST;
  }
  // Reached only for a Role value outside the four enumerators, which then encodes as AGENT.
  return w::Role::AGENT;
}

template <class Group>
void write_record(Group g, const std::optional<std::string>& record) {
  if (record)
    g.setNamed(as_text(*record));
  else
    g.setUntitled();
}

void write_route(w::Route::Builder b, const Route& r) {
  b.setApp(as_text(r.app));
  b.setRoom(as_data(r.room));
  write_record(b.getRecord(), r.record);
}

// The caller must already have initialized the list with es.size() elements, and each element is
// filled by index.
void write_entries(capnp::List<w::CatalogueEntry>::Builder list, const std::vector<CatalogueEntry>& es) {
  for (size_t i = 0; i < es.size(); ++i) {
    auto e = list[static_cast<unsigned>(i)];
    e.setProviderRoom(as_text(es[i].provider_room));
    e.setApp(as_text(es[i].app));
    e.setResourceId(as_text(es[i].resource_id));
    e.setActionId(as_text(es[i].action_id));
    e.setDescriptorJson(as_text(es[i].descriptor_json));
  }
}

// Each lambda initializes the union member for its alternative, which also sets the body's
// discriminant. The body switch on the reading side is the inverse, so the two must change
// together.
void write_body(w::Body::Builder b, const Body& body) {
  std::visit(
      Overloaded{
          [&](const Hello& h) {
            auto o = b.initHello();
            o.setRole(wire_role(h.role));
            o.setConnectionId(as_text(h.connection_id));
            write_route(o.initRoute(), h.route);
            if (h.signing_key)
              o.getSigningKey().setKey(as_data(*h.signing_key));
            else
              o.getSigningKey().setNone();
          },
          [&](const Join& j) { b.initJoin().setRoom(as_data(j.room)); },
          [&](const DocumentRequest&) { b.setDocumentRequest(); },
          [&](const DocumentWanted& d) {
            auto o = b.initDocumentWanted();
            o.setApp(as_text(d.app));
            write_record(o.getRecord(), d.record);
          },
          [&](const DocumentMutationMessage& m) {
            auto o = b.initDocumentMutation();
            // No mutation writes the missing form. Otherwise the kind picks snapshot or change for
            // the same bytes.
            if (!m.mutation)
              o.setMissing();
            else if (m.mutation->kind == DocumentMutation::Kind::snapshot)
              o.setSnapshot(as_data(m.mutation->bytes));
            else
              o.setChange(as_data(m.mutation->bytes));
          },
          [&](const PresenceAnnounce& p) { b.initPresenceAnnounce().setRoomText(as_text(p.room_text)); },
          [&](const ActionStarted& a) {
            auto o = b.initActionStarted();
            o.setInvocation(as_text(a.invocation));
            o.setRunContextJson(as_text(a.run_context_json));
            o.setName(as_text(a.name));
            o.setResourceId(as_text(a.resource_id));
            o.setResourceLabel(as_text(a.resource_label));
          },
          [&](const CaretPosition& c) {
            auto o = b.initCaretPosition();
            o.setName(as_text(c.name));
            o.setBlockId(as_text(c.block_id));
            o.setOffset(c.offset);
          },
          [&](const ActionFinished& a) { b.initActionFinished().setInvocation(as_text(a.invocation)); },
          [&](const CatalogueRequest&) { b.setCatalogueRequest(); },
          [&](const CataloguePublish& p) {
            // A list is sized when it is initialized, so the count is given before write_entries
            // fills it.
            write_entries(b.initCataloguePublish().initEntries(static_cast<unsigned>(p.entries.size())),
                          p.entries);
          },
          [&](const CatalogueReply& r) {
            auto o = b.initCatalogueReply();
            // answer holds either the entries or a refusal. When it does not hold the entries, it
            // is read as the refusal.
            if (auto* es = std::get_if<std::vector<CatalogueEntry>>(&r.answer))
              write_entries(o.initEntries(static_cast<unsigned>(es->size())), *es);
            else
              o.setRefusal(as_text(std::get<CatalogueRefusal>(r.answer).reason));
          },
          [&](const ActionRequest& a) {
            auto o = b.initActionRequest();
            o.setInvocation(as_text(a.invocation));
            o.setProviderRoom(as_text(a.provider_room));
            o.setResourceId(as_text(a.resource_id));
            o.setActionId(as_text(a.action_id));
            o.setArgumentsJson(as_text(a.arguments_json));
            o.setContextJson(as_text(a.context_json));
          },
          [&](const Admission& a) {
            auto o = b.initAdmission();
            o.setInvocation(as_text(a.invocation));
            // A refusal reason writes the refused form, and no reason writes admitted.
            if (a.refused)
              o.setRefused(as_text(*a.refused));
            else
              o.setAdmitted();
          },
          [&](const StatusQuery& q) { b.initStatusQuery().setInvocation(as_text(q.invocation)); },
          [&](const ActionStatus& s) {
            auto o = b.initActionStatus();
            o.setInvocation(as_text(s.invocation));
            // Converted by number, which the static assertions above keep in step.
            o.setState(static_cast<w::ActionState>(static_cast<uint16_t>(s.state)));
            o.setOutputJson(as_text(s.output_json));
            o.setMessage(as_text(s.message));
          },
          [&](const CancelRequest& c) { b.initCancelRequest().setInvocation(as_text(c.invocation)); },
          [&](const CancellationQuery& q) { b.initCancellationQuery().setRunId(as_text(q.run_id)); },
          [&](const CancellationStatus& s) {
            auto o = b.initCancellationStatus();
            o.setRunId(as_text(s.run_id));
            o.setCancelled(s.cancelled);
          },
          [&](const TaskRun& t) {
            auto o = b.initTaskRun();
            o.setVersion(t.version);
            o.setRunId(as_text(t.run_id));
            o.setId(as_text(t.id));
            o.setTitle(as_text(t.title));
            o.setLease(t.lease);
            o.setModelPlanning(t.model_planning);
            o.setActionContextJson(as_text(t.action_context_json));
          },
          [&](const TaskRunStatus& t) {
            auto o = b.initTaskRunStatus();
            o.setRunId(as_text(t.run_id));
            // Converted by number, the inverse of the cast in task_status.
            o.setStatus(static_cast<w::TaskStatus>(static_cast<uint16_t>(t.status)));
            o.setText(as_text(t.text));
          },
          [&](const Refused& r) {
            auto o = b.initRefused();
            o.setKind(as_text(r.kind));
            o.setReason(as_text(r.reason));
          },
          [&](const Dropped& d) { b.initDropped().setReason(as_text(d.reason)); },
          [&](const TaskMint& t) {
            auto o = b.initTaskMint();
            o.setAgent(as_text(t.agent));
            o.setId(as_text(t.id));
            o.setTitle(as_text(t.title));
            o.setLease(t.lease);
            o.setModelPlanning(t.model_planning);
          },
          [&](const TaskMinted& t) {
            auto o = b.initTaskMinted();
            o.setRunId(as_text(t.run_id));
            o.setId(as_text(t.id));
          },
          [&](const TaskCancel& c) { b.initTaskCancel().setRunId(as_text(c.run_id)); },
      },
      body);
}

}  // namespace

// Builds the whole message in memory before sizing it, so the frame-length check sees the exact
// serialized size.
Result<Bytes> encode(const Envelope& e) {
  try {
    capnp::MallocMessageBuilder message;
    auto root = message.initRoot<w::Envelope>();
    // A route target writes the route, and any other target writes the room form.
    if (auto* r = std::get_if<Route>(&e.target))
      write_route(root.getTarget().initRoute(), *r);
    else
      root.getTarget().setRoom();
    // A sender writes the participant form. No sender writes the none form, which decode reads
    // back as an empty sender.
    if (e.sender) {
      auto s = root.getSender().initParticipant();
      s.setConnectionId(as_text(e.sender->connection_id));
      s.setRole(wire_role(e.sender->role));
      write_route(s.initRoute(), e.sender->route);
    } else {
      root.getSender().setNone();
    }
    write_body(root.initBody(), e.body);
    // The size in words includes the segment table, so times the word size it is the exact frame
    // length: for example, 12 words give 96 bytes.
    size_t bytes = capnp::computeSerializedSizeInWords(message) * sizeof(capnp::word);
    // An oversized message fails here, before the output buffer is allocated.
    if (auto within = check_frame_length(bytes); !within) return fail(std::move(within.error()));
    // Written straight into the frame: a large snapshot is not copied once more on its way out.
    Bytes out(bytes);
    kj::ArrayOutputStream stream(kj::arrayPtr(out.data(), out.size()));
    // Fills the buffer exactly, because the buffer was sized from this same message.
    capnp::writeMessage(stream, message);
    return out;
  } catch (const kj::Exception& ex) {
    // A builder error becomes a failure that names the body kind, so the caller sees which message
    // could not be encoded.
    return failf("could not encode a {} message: {}", kind_name(e.body), ex.getDescription().cStr());
  }
}

Result<Envelope> decode(std::span<const uint8_t> frame) {
  // A frame is whole 8-byte words, so a 20-byte frame fails here before any read.
  if (frame.size() % sizeof(capnp::word) != 0)
    return failf("a message that does not decode: {} bytes are not a whole number of words", frame.size());
  size_t words = frame.size() / sizeof(capnp::word);
  kj::Array<capnp::word> copy;
  const capnp::word* start = reinterpret_cast<const capnp::word*>(frame.data());
  // The reader reads words in place. A frame that is not word-aligned is copied into an aligned
  // heap array, which lives in copy until the reader is done.
  if (reinterpret_cast<uintptr_t>(frame.data()) % alignof(capnp::word) != 0) {
    copy = kj::heapArray<capnp::word>(words);
    std::memcpy(copy.begin(), frame.data(), frame.size());
    start = copy.begin();
  }
  try {
    capnp::ReaderOptions options;
    // Reading each object once costs its size; the slack refuses pointer loops and amplification.
    options.traversalLimitInWords = 2 * words + 1024;
    capnp::FlatArrayMessageReader reader(kj::arrayPtr(start, words), options);
    // envelope copies every string and byte field, so the result stays valid after the reader and
    // copy are destroyed.
    auto decoded = envelope(reader.getRoot<w::Envelope>());
    // A decoding failure gets the same leading line as the exception path below.
    if (!decoded) return fail(std::move(decoded.error()).context("a message that does not decode"));
    return decoded;
  } catch (const kj::Exception& ex) {
    return failf("a message that does not decode: {}", ex.getDescription().cStr());
  }
}

}  // namespace pelto::collab
