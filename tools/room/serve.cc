/*
 * serve reads the seed markdown and the optional image, seeds a RoomDocument under a random actor,
 * joins the room, and runs a Server until a stop is requested. run announces a snapshot, then
 * alternates between reading events, handling each, and reprinting the view. handle lets presence
 * claim an event first, answers document requests with a fresh snapshot, and merges or loads
 * mutations of its own document. print_if_changed, wait and held_back_ work together to print at
 * most once per print_every: a change too soon after a print is held back, and the next wait is
 * shortened so the latest view goes out when due.
 */
#include "tools/room/serve.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>

#include "interfaces/base/log.h"
#include "interfaces/collab/route.h"
#include "tools/room/presence.h"
#include "tools/room/served.h"

namespace pelto::room {
namespace {

constexpr const char* kTarget = "room";
// Reads the whole file as bytes; a file that cannot be opened and a stream that goes bad while
// reading give the same error.
Result<std::string> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return failf("cannot read {}", path);
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return failf("cannot read {}", path);
  return text.str();
}

class Server {
 public:
  Server(const ServeOptions& options, RoomDocument doc, collab::CollaborationManager manager, std::FILE* out)
      : options_(options), doc_(std::move(doc)), manager_(std::move(manager)), out_(out) {}

  Result<void> run() {
    // Whoever is already in the room learns of the document now.
    PELTO_CHECK(manager_.send(snapshot()), "announce the document");
    // Always prints here, since nothing has been printed yet.
    print_if_changed();
    while (!stop_requested()) {
      PELTO_TRY(auto events, next_events(manager_, wait()), "serve the document");
      for (const auto& event : events) PELTO_CHECK(handle(event), "serve the document");
      print_if_changed();
    }
    // Whatever answer is still queued goes out before leaving.
    if (auto flushed = manager_.flush(std::chrono::milliseconds(1000)); !flushed)
      log::debug(kTarget, "what was still queued for the room may not have gone out",
                 {{"error", flushed.error().display()}});
    return {};
  }

 private:
  const collab::Route& route() const { return options_.address.route; }

  collab::DocumentMutationMessage snapshot() {
    return mutation(collab::DocumentMutation::Kind::snapshot, doc_.save());
  }

  void note(std::string_view message, std::initializer_list<log::Field> fields) {
    log::write(options_.print_changes ? log::Level::info : log::Level::debug, kTarget, message, fields);
  }

  Result<void> answer(const collab::CollabEvent& event, std::string_view asked_by) {
    auto message = snapshot();
    // Measured before the message is moved into the send.
    size_t bytes = message.mutation->bytes.size();
    // The answer goes to the asker's route, in this room.
    collab::Route to = route();
    // The room comes from its own route and only the app and record from the sender's; with no
    // sender, the answer goes to its own route.
    if (event.sender) {
      to.app = event.sender->route.app;
      to.record = event.sender->route.record;
    }
    PELTO_CHECK(manager_.send_to_route(to, std::move(message)), "answer a request for the document");
    log::info(kTarget, "served the document",
              {{"to", event.sender ? event.sender->connection_id : std::string("unknown")},
               {"asked", asked_by},
               {"bytes", bytes}});
    return {};
  }

  Result<void> handle(const collab::CollabEvent& event) {
    // With presence shown, presence messages are consumed here; otherwise they fall through to the
    // checks below.
    if (options_.show_presence && presence_.take(event)) return {};
    if (event.get<collab::DocumentRequest>() != nullptr) return answer(event, "documentRequest");
    if (const auto* wanted = event.get<collab::DocumentWanted>()) {
      // A documentWanted is answered only when it names this app and record, while a
      // documentRequest is answered whatever it names.
      if (wanted->app == route().app && wanted->record == route().record)
        return answer(event, "documentWanted");
      return {};
    }
    if (!event.is_document_mutation()) return {};
    std::string from = event.sender ? event.sender->connection_id : std::string("unknown");
    // A mutation with no sender is taken as one of this document.
    if (event.sender && !same_document(event.sender->route, route())) {
      note("left a mutation of another document",
           {{"from", from}, {"of", collab::describe(event.sender->route)}});
      return {};
    }
    auto read = event.document_mutation();
    // Either reading failed or it gave no mutation, and the reason field tells the two apart.
    if (!read || !*read) {
      log::warn(kTarget, "dropped a document event without a mutation",
                {{"from", from}, {"reason", read ? std::string("no payload") : read.error().display()}});
      return {};
    }
    const auto& m = **read;
    bool is_snapshot = m.kind == collab::DocumentMutation::Kind::snapshot;
    auto taken = is_snapshot ? doc_.merge_snapshot(m.bytes) : doc_.apply_change(m.bytes);
    // A refused mutation leaves the document as it was, and handle still succeeds, so one bad
    // message does not end the serve.
    if (!taken) {
      log::warn(kTarget, is_snapshot ? "refused a snapshot" : "refused a change",
                {{"from", from}, {"bytes", m.bytes.size()}, {"reason", taken.error().display()}});
      return {};
    }
    note(is_snapshot ? "merged a snapshot" : "loaded a change",
         {{"from", from}, {"bytes", m.bytes.size()}, {"changed", *taken}});
    return {};
  }

  // What a person sees of the document now.
  std::string view() {
    // Built whole on each call; print_if_changed detects a change by comparing this text.
    std::string text = render_blocks(doc_.blocks());
    if (options_.show_presence) text += presence_.render(doc_);
    if (options_.show_runs) text += render_runs(doc_.runs());
    return text;
  }

  // Until the next event, or until a listing held back is due.
  std::chrono::milliseconds wait() const {
    constexpr std::chrono::milliseconds kIdle{250};
    if (!held_back_) return kIdle;
    // With print_every at 1000 ms and a print 700 ms ago, due is 300 ms and is clamped to 250 ms;
    // a print 1100 ms ago makes due negative, so it is clamped to 0 and the next round prints the
    // held-back view without waiting.
    auto due = std::chrono::duration_cast<std::chrono::milliseconds>(printed_at_ + options_.print_every -
                                                                     std::chrono::steady_clock::now());
    return std::clamp(due, std::chrono::milliseconds(0), kIdle);
  }

  void print_if_changed() {
    auto text = view();
    // An unchanged view is never reprinted, whether held back or not.
    if (printed_ && text == last_) return;
    const auto now = std::chrono::steady_clock::now();
    // With print_every at 0, now is never before printed_at_, so nothing is held back; with 1000
    // ms, a change 400 ms after a print is held back.
    held_back_ = printed_ && now < printed_at_ + options_.print_every;
    if (held_back_) return;
    std::fputs(text.c_str(), out_);
    std::fflush(out_);
    // last_ changes only when something is printed, so a held-back view still differs from it and
    // prints once due.
    last_ = std::move(text);
    printed_ = true;
    printed_at_ = now;
  }

  const ServeOptions& options_;
  RoomDocument doc_;
  collab::CollaborationManager manager_;
  std::FILE* out_;
  PresenceBoard presence_;
  std::string last_;
  bool printed_ = false;
  bool held_back_ = false;  // the view changed since it was last printed, too soon to print again
  std::chrono::steady_clock::time_point printed_at_;
};

}  // namespace

Result<void> serve(const ServeOptions& options, std::FILE* out) {
  catch_stop_signals();
  PELTO_TRY(auto markdown, read_file(options.seed_path), "read the seed");
  std::optional<std::string> image;
  // An empty image path means no image.
  if (!options.image_path.empty()) {
    PELTO_TRY(auto bytes, read_file(options.image_path), "read the image");
    image = std::move(bytes);
  }
  PELTO_TRY(auto doc, RoomDocument::seeded(markdown, crdt::ActorId::random(), image), "seed the document");
  PELTO_TRY(auto manager, join_room(options.address, collab::Role::application, options.name),
            "join the room");
  log::info(kTarget, "serving the document",
            {{"app", options.address.route.app},
             {"room", collab::room_text(options.address.route.room)},
             {"record", options.address.route.record},
             {"blocks", doc.blocks().size()}});
  return Server(options, std::move(doc), std::move(manager), out).run();
}

}  // namespace pelto::room
