@0xbe6859830793f1bb;
# The room wire: every message a participant and the broker exchange. One Envelope per frame, in
# Cap'n Proto's standard stream framing over a Unix stream socket. A frame longer than
# kMaxFrameBytes (interfaces/collab/frame.h) is refused.
# This file is the single source of the wire; interfaces/collab/codec.h maps it to plain C++ records
# (messages.h), whose Body alternatives are checked against this file's Body at compile time.
# Ids, ordinals and field numbers are fixed: peers rely on them.
#
# Who sets what:
#   target  set by the sender: the room (the broker routes by the body's kind, see Body) or one
#           route (the participants of that route: app, room and record all equal).
#   sender  set by the broker on delivery (whatever a participant put there is ignored). The broker's
#           own answers (catalogue replies, refused admissions, unknown invocations, failures of a
#           publisher that left) carry none.

$import "/capnp/c++.capnp".namespace("pelto::collab::wire");

enum Role {
  agent @0;        # a participant without a window
  application @1;  # an application holding documents (serves them on request)
  person @2;       # someone typing in the room
  host @3;         # an action host or launcher speaking for the workspace session
}

# Where a document lives: the app, the room (a workspace UUID, 16 bytes) and, for a saved file,
# its record ("file:<path>"). No record is an untitled document.
struct Route {
  app @0 :Text;
  room @1 :Data;
  record :union {
    untitled @2 :Void;
    named @3 :Text;
  }
}

struct Sender {
  connectionId @0 :Text;
  role @1 :Role;
  route @2 :Route;
}

struct Envelope {
  target :union {
    room @0 :Void;
    route @1 :Route;
  }
  sender :union {
    none @2 :Void;
    participant @3 :Sender;
  }
  body @4 :Body;
}

# What one message says, and where the broker takes it when it is sent to the room. A participant's
# first message is its hello; anything else first, a second hello or one without a connection id
# gets it dropped. Until it joins a room, what it sends is not relayed (a catalogue request or an
# action request is refused instead).
struct Body {
  union {
    # Kept by the broker: who the participant is.
    hello @0 :Hello;
    # Puts the participant in a room (rooms are numbered in order of first join, from 1).
    join @1 :Join;

    # "Send me the document of my route", also to ask again: to the other participants of the
    # sender's own route; dropped when there are none.
    documentRequest @2 :Void;
    # A request naming app and record: to the room's other participants.
    documentWanted @3 :DocumentWanted;
    # To the room's other participants.
    documentMutation @4 :DocumentMutation;

    # Presence, each to the room's other participants.
    presenceAnnounce @5 :PresenceAnnounce;
    actionStarted @6 :ActionStarted;
    caretPosition @7 :CaretPosition;
    actionFinished @8 :ActionFinished;

    # Answered by the broker with a catalogueReply: what the room's other participants published,
    # each entry's providerRoom the room's number in decimal.
    catalogueRequest @9 :Void;
    # Kept by the broker: replaces what the sender published before.
    cataloguePublish @10 :CataloguePublish;
    # Sent only by the broker.
    catalogueReply @11 :CatalogueReply;

    # To the participant of the room that published that resource id and action id; refused with an
    # admission when none does.
    actionRequest @12 :ActionRequest;
    # From that publisher back to the requester of the invocation; dropped from anyone else. When
    # the publisher leaves first, the broker answers the requester itself (refused, or failed).
    admission @13 :Admission;
    # From the requester of the invocation to its publisher; when the broker knows no such
    # invocation of the sender's, it answers with an actionStatus of state unknown.
    statusQuery @14 :StatusQuery;
    # From the publisher back to the requester; dropped from anyone else.
    actionStatus @15 :ActionStatus;
    # From the requester to the publisher; dropped from anyone else.
    cancelRequest @16 :CancelRequest;

    # Task traffic, each from a host to the room's other participants, and from anyone else to the
    # room's hosts, except for runs the broker minted (taskMint): their cancellationQuery, from the
    # run's agent, is answered by the broker with a cancellationStatus, and their taskRunStatus,
    # from the run's agent, goes to the run's minter only.
    cancellationQuery @17 :CancellationQuery;
    cancellationStatus @18 :CancellationStatus;
    taskRun @19 :TaskRun;
    taskRunStatus @20 :TaskRunStatus;

    # Sent only by the broker, each to one participant: a message of that participant it did not
    # take, and why; and why it is dropping the participant (the last message before it closes).
    refused @21 :Refused;
    dropped @22 :Dropped;

    # The broker's task center. From a host: mint a run for an agent of the room; the broker sends
    # the taskRun to that agent only and answers the minter with taskMinted (or refused).
    taskMint @23 :TaskMint;
    # Sent only by the broker.
    taskMinted @24 :TaskMinted;
    # From a host: cancel a run the broker minted in this room; answered with a cancellationStatus
    # (cancelled false when the run had already ended), or refused when the room has no such run.
    taskCancel @25 :TaskCancel;
  }
}

# First message of every connection.
struct Hello {
  role @0 :Role;
  connectionId @1 :Text;
  route @2 :Route;
  signingKey :union {
    none @3 :Void;
    key @4 :Data;
  }
}

struct Join {
  room @0 :Data;  # 16 bytes
}

struct DocumentWanted {
  app @0 :Text;
  record :union {
    untitled @1 :Void;
    named @2 :Text;
  }
}

# The mutation is opaque bytes of the CRDT engine: a whole saved document or one incremental change.
# `missing` (the default) is a mutation event that lost its payload.
struct DocumentMutation {
  union {
    missing @0 :Void;
    snapshot @1 :Data;
    change @2 :Data;
  }
}

struct PresenceAnnounce {
  roomText @0 :Text;  # the room id, hyphenated lower case
}

struct ActionStarted {
  invocation @0 :Text;
  runContextJson @1 :Text;  # the ActionContext of the run as JSON; empty when none
  name @2 :Text;            # who acts (the agent's name)
  resourceId @3 :Text;
  resourceLabel @4 :Text;
}

struct CaretPosition {
  name @0 :Text;
  blockId @1 :Text;
  offset @2 :UInt64;  # characters into the block's text
}

struct ActionFinished {
  invocation @0 :Text;
}

# One published operation. `providerRoom` is set by the broker in replies (the decimal number of
# the publishing participant's room); `descriptorJson` is the action framework's descriptor, opaque
# to the broker, which routes action requests by resource id and action id.
struct CatalogueEntry {
  providerRoom @0 :Text;
  app @1 :Text;
  resourceId @2 :Text;
  actionId @3 :Text;
  descriptorJson @4 :Text;
}

struct CataloguePublish {
  entries @0 :List(CatalogueEntry);  # replaces what this participant published before
}

struct CatalogueReply {
  union {
    entries @0 :List(CatalogueEntry);
    refusal @1 :Text;
  }
}

struct ActionRequest {
  invocation @0 :Text;
  providerRoom @1 :Text;
  resourceId @2 :Text;
  actionId @3 :Text;
  argumentsJson @4 :Text;
  contextJson @5 :Text;
}

struct Admission {
  invocation @0 :Text;
  union {
    admitted @1 :Void;
    refused @2 :Text;
  }
}

struct StatusQuery {
  invocation @0 :Text;
}

enum ActionState {
  unknown @0;  # the host no longer knows the invocation
  pending @1;
  running @2;
  completed @3;
  failed @4;
  cancelled @5;
}

struct ActionStatus {
  invocation @0 :Text;
  state @1 :ActionState;
  outputJson @2 :Text;
  message @3 :Text;
}

struct CancelRequest {
  invocation @0 :Text;
}

struct CancellationQuery {
  runId @0 :Text;
}

struct CancellationStatus {
  runId @0 :Text;
  cancelled @1 :Bool;
}

# A task lease minted for a participant. Values travel as given; the receiver validates them.
struct TaskRun {
  version @0 :UInt16;
  runId @1 :Text;
  id @2 :Text;
  title @3 :Text;
  lease @4 :UInt32;
  modelPlanning @5 :Bool;
  actionContextJson @6 :Text;
}

# The order of the enumerants is the status code reported (accepted 0 ... cancelled 4).
enum TaskStatus {
  accepted @0;
  working @1;
  completed @2;
  failed @3;
  cancelled @4;
}

struct TaskRunStatus {
  runId @0 :Text;
  status @1 :TaskStatus;
  text @2 :Text;
}

struct Refused {
  kind @0 :Text;    # the refused message's kind, as named in Body ("cataloguePublish")
  reason @1 :Text;
}

struct Dropped {
  reason @0 :Text;
}

# A request to mint a task run. The broker builds the envelope (version 1, a fresh run id, the
# action context binding this task) and checks the values an agent would refuse.
struct TaskMint {
  agent @0 :Text;          # the agent's connection id, in the minter's room
  id @1 :Text;             # the task's id; empty: the broker picks a fresh one
  title @2 :Text;
  lease @3 :UInt32;        # 0: the default lease, 1
  modelPlanning @4 :Bool;
}

struct TaskMinted {
  runId @0 :Text;
  id @1 :Text;             # the task's id, as minted
}

struct TaskCancel {
  runId @0 :Text;
}
