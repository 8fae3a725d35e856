// A holder sent 10,000 changes (one message each) whose first dependency never arrives: the time
// to take them all, how many wait and how many are refused beyond the bound; then, with a stream
// that fits the bound, the time to apply everything once the dependency comes. Prints one line per
// figure and, last, one JSON object of the figures (milliseconds).
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "interfaces/crdt/document.h"

namespace {

using namespace pelto::crdt;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// The first change of a writer, and each of its `count` later changes as it was sent.
struct Stream {
  Bytes first;
  std::vector<Bytes> later;
  size_t bytes = 0;
};

Stream make_stream(size_t count) {
  Document a(ActorId::from_string("writer"));
  Stream s;
  auto text = *a.put_object(ObjId::root(), "t", ObjType::Text);
  a.commit();
  s.first = a.save_incremental();
  for (size_t i = 0; i < count; ++i) {
    (void)a.splice_text(text, i, 0, "x");
    a.commit();
    s.later.push_back(a.save_incremental());
    s.bytes += s.later.back().size();
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t count = argc > 1 ? std::stoul(argv[1]) : 10000;
  nlohmann::json out;

  Stream hostile = make_stream(count);
  Document holder;
  size_t refused = 0;
  auto t = Clock::now();
  for (auto& msg : hostile.later)
    if (!holder.load_incremental(msg)) ++refused;
  double take_ms = ms_since(t);
  size_t waiting = count - refused;
  fmt::print("{} changes ({} bytes) never ready: {:.1f} ms, {} waiting, {} refused\n", count, hostile.bytes,
             take_ms, waiting, refused);
  out["never_ready_ms"] = take_ms;
  out["never_ready_waiting"] = waiting;
  out["never_ready_refused"] = refused;

  Stream fits = make_stream(kMaxWaitingChanges);
  Document late;
  for (auto& msg : fits.later) (void)late.load_incremental(msg);
  t = Clock::now();
  auto r = late.load_incremental(fits.first);
  double release_ms = ms_since(t);
  fmt::print("{} waiting changes applied when their dependency came: {:.1f} ms\n", r ? r->applied : 0,
             release_ms);
  out["release_ms"] = release_ms;

  fmt::print("{}\n", out.dump());
  return 0;
}
