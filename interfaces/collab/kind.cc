// Body's alternatives against the schema's union: alternative i of the variant is the union's
// member with discriminant i, and its name is the schema's own.
#include <array>
#include <type_traits>

#include <capnp/schema.h>

#include "interfaces/collab/messages.h"
#include "interfaces/collab/wire.capnp.h"

namespace pelto::collab {
namespace {

namespace w = wire;

template <w::Body::Which kind, class Record>
constexpr bool carries = std::is_same_v<std::variant_alternative_t<static_cast<size_t>(kind), Body>, Record>;

static_assert(carries<w::Body::HELLO, Hello>);
static_assert(carries<w::Body::JOIN, Join>);
static_assert(carries<w::Body::DOCUMENT_REQUEST, DocumentRequest>);
static_assert(carries<w::Body::DOCUMENT_WANTED, DocumentWanted>);
static_assert(carries<w::Body::DOCUMENT_MUTATION, DocumentMutationMessage>);
static_assert(carries<w::Body::PRESENCE_ANNOUNCE, PresenceAnnounce>);
static_assert(carries<w::Body::ACTION_STARTED, ActionStarted>);
static_assert(carries<w::Body::CARET_POSITION, CaretPosition>);
static_assert(carries<w::Body::ACTION_FINISHED, ActionFinished>);
static_assert(carries<w::Body::CATALOGUE_REQUEST, CatalogueRequest>);
static_assert(carries<w::Body::CATALOGUE_PUBLISH, CataloguePublish>);
static_assert(carries<w::Body::CATALOGUE_REPLY, CatalogueReply>);
static_assert(carries<w::Body::ACTION_REQUEST, ActionRequest>);
static_assert(carries<w::Body::ADMISSION, Admission>);
static_assert(carries<w::Body::STATUS_QUERY, StatusQuery>);
static_assert(carries<w::Body::ACTION_STATUS, ActionStatus>);
static_assert(carries<w::Body::CANCEL_REQUEST, CancelRequest>);
static_assert(carries<w::Body::CANCELLATION_QUERY, CancellationQuery>);
static_assert(carries<w::Body::CANCELLATION_STATUS, CancellationStatus>);
static_assert(carries<w::Body::TASK_RUN, TaskRun>);
static_assert(carries<w::Body::TASK_RUN_STATUS, TaskRunStatus>);
static_assert(carries<w::Body::REFUSED, Refused>);
static_assert(carries<w::Body::DROPPED, Dropped>);
static_assert(carries<w::Body::TASK_MINT, TaskMint>);
static_assert(carries<w::Body::TASK_MINTED, TaskMinted>);
static_assert(carries<w::Body::TASK_CANCEL, TaskCancel>);
// Nothing past the schema's last member; a member added to the schema stops codec.cc's reading
// switch from building until it is mapped.
static_assert(std::variant_size_v<Body> == static_cast<size_t>(w::Body::TASK_CANCEL) + 1);

}  // namespace

const char* kind_name(const Body& body) {
  // The compiled-in schema lives as long as the program, and so do the names read from it.
  static const auto names = [] {
    std::array<const char*, std::variant_size_v<Body>> out{};
    for (auto field : capnp::Schema::from<w::Body>().getUnionFields()) {
      auto proto = field.getProto();
      uint16_t kind = proto.getDiscriminantValue();
      if (kind < out.size()) out[kind] = proto.getName().cStr();
    }
    return out;
  }();
  return names[body.index()];
}

const char* task_status_name(TaskStatus status) {
  static const auto names = [] {
    std::array<const char*, 5> out{};
    for (auto e : capnp::Schema::from<w::TaskStatus>().getEnumerants()) {
      auto proto = e.getProto();
      if (e.getOrdinal() < out.size()) out[e.getOrdinal()] = proto.getName().cStr();
    }
    return out;
  }();
  auto code = static_cast<size_t>(status);
  return code < names.size() && names[code] ? names[code] : "unknown";
}

}  // namespace pelto::collab
