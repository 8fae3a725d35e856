// Placing a 64 MiB image: the "place-image" encoder alone, then the whole edit through the door
// (encode, execute, commit). For each, the peak resident memory above what the process held just
// before (VmHWM, reset through /proc/self/clear_refs) and its ratio to the image's size. Prints one
// JSON object of figures as its last line.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "apps/word_processor/limits.h"
#include "apps/word_processor/surface.h"
#include "interfaces/actions/door.h"
#include "interfaces/docmodel/mutate.h"
#include "interfaces/docmodel/schema.h"

namespace {

using namespace pelto;

[[noreturn]] void die(const char* what, const std::string& why) {
  fmt::print(stderr, "image-bench: {}: {}\n", what, why);
  std::exit(1);
}
template <class T, class E>
T must(std::expected<T, E> r, const char* what) {
  if (!r) die(what, r.error().display());
  return std::move(*r);
}
void must(Result<void> r, const char* what) {
  if (!r) die(what, r.error().display());
}

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
uint64_t status_bytes(std::string_view field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':')
      return std::strtoull(line.c_str() + field.size() + 1, nullptr, 10) * 1024;
  die("read /proc/self/status", std::string(field) + " is missing");
}

// Starts a new peak: VmHWM falls back to the present resident size.
uint64_t reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
  return status_bytes("VmRSS");
}

// Bytes that do not compress: an image's entropy, not a run of zeros.
std::vector<uint8_t> noise(size_t n) {
  std::vector<uint8_t> out(n);
  uint64_t x = 0x9e3779b97f4a7c15ULL;
  for (auto& b : out) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    b = static_cast<uint8_t>(x);
  }
  return out;
}

struct Peak {
  uint64_t above;
  double seconds;
};

template <class F>
Peak measure(F&& f) {
  uint64_t before = reset_peak();
  auto t0 = std::chrono::steady_clock::now();
  f();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  uint64_t peak = status_bytes("VmHWM");
  return {peak > before ? peak - before : 0, seconds};
}

}  // namespace

int main() {
  constexpr size_t kImage = word_processor::kMaxImageBytes;
  blobstore::Store store("/tmp/pelto-image-bench-" + std::to_string(::getpid()));
  std::string hash;
  {
    auto bytes = noise(kImage);
    bytes[0] = 0x89;  // not a header any sniffer knows: the sizes stay unknown
    hash = must(store.put(bytes), "store the image");
  }

  auto doc = must(model::new_document(crdt::ActorId::from_string("image-bench")), "new document");
  auto m = must(model::open(doc), "open");
  auto ids = model::seeded_id_gen(doc);
  model::DocMut mut(doc, m, ids);
  std::string caption = must(mut.insert_block(std::nullopt, model::block_kind::paragraph), "insert block");
  must(mut.splice_text(caption, 0, 0, "The picture goes here."), "text");
  doc.commit({.message = "caption", .time_ms = 1});

  word_processor::ViewState view;
  view.caret_block = caption;
  std::vector<actions::Resource> trees = {word_processor::resource_tree(doc, view, store)};
  const actions::ActionSpec* place = nullptr;
  for (const auto& a : trees[0].actions)
    if (a.id == "place-image") place = &a;
  if (!place) die("find place-image", "not on the root");
  const nlohmann::json args = {{"content hash", hash}};

  Peak encode = measure([&] {
    auto bound = must(actions::ActionArgs::bind_json(place->parameters, args), "bind the arguments");
    auto encoded = (*place->encoder)(bound);
    if (!encoded) die("encode", encoded.error().display());
  });

  actions::ActionRegistry registry;
  must(word_processor::register_actions(registry, store), "register the executor");
  auto descriptors = actions::door::survey(trees);
  auto it = std::find_if(descriptors.begin(), descriptors.end(),
                         [](const auto& d) { return d.action_id == "place-image"; });
  if (it == descriptors.end()) die("survey", "place-image is not listed");
  actions::LocalTransport transport;
  Peak placed = measure([&] {
    auto out = actions::door::invoke_json(doc, trees, *it, args, {}, registry, transport);
    if (!out) die("place the image", out.error().display());
    doc.commit({.message = "image", .time_ms = 2});
  });

  std::error_code ignored;
  std::filesystem::remove_all(store.dir(), ignored);
  auto ratio = [&](const Peak& p) { return static_cast<double>(p.above) / static_cast<double>(kImage); };
  fmt::print(
      "{{\"image_bytes\": {}, \"encode_peak_bytes\": {}, \"encode_peak_ratio\": {:.2f}, \"encode_s\": "
      "{:.3f}, "
      "\"place_peak_bytes\": {}, \"place_peak_ratio\": {:.2f}, \"place_s\": {:.3f}}}\n",
      kImage, encode.above, ratio(encode), encode.seconds, placed.above, ratio(placed), placed.seconds);
}
