// make-traces DIR: writes editing traces of kinds the recorded ones lack, in their format (see
// ../shared/traces/README.md), for trace-replay and saved-size comparisons:
//   pastes.json.gz     large pastes of text copied from the document, and long deletions
//   unicode.json.gz    typing of two-, three- and four-byte characters with short deletions
//   scattered.json.gz  20,000 characters typed at random places, then deleted in long stretches
//   actors.json.gz     40 people taking turns in one document (a concurrent trace whose parents
//                      form a chain), typing words at a cursor that jumps now and then
// The same seed gives the same traces on every machine (the generator is written out here).
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>
#include <zlib.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "interfaces/base/utf8.h"

namespace {

using nlohmann::json;

// splitmix64: a fixed generator, so traces do not depend on the standard library's distributions.
struct Rng {
  uint64_t s;
  uint64_t next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Uniform in [lo, hi].
  uint64_t in(uint64_t lo, uint64_t hi) { return lo + next() % (hi - lo + 1); }
  bool chance(unsigned percent) { return next() % 100 < percent; }
};

const char* const kWords[] = {"the",    "document", "agent",  "replica", "change", "history", "paragraph",
                              "table",  "caption",  "merge",  "order",   "text",   "insert",  "delete",
                              "person", "writes",   "reads",  "while",   "every",  "state",   "with",
                              "room",   "broker",   "answer", "before",  "after",  "into",    "a"};

std::u32string words(Rng& rng, size_t chars) {
  std::u32string out;
  while (out.size() < chars) {
    const char* w = kWords[rng.next() % std::size(kWords)];
    for (const char* p = w; *p; ++p) out.push_back(static_cast<char32_t>(*p));
    out.push_back(rng.chance(10) ? U'\n' : U' ');
  }
  out.resize(chars);
  return out;
}

// One document and the transactions made on it; patches are applied to `doc` as they are added.
struct Writer {
  std::u32string doc;
  json txns = json::array();
  json patches = json::array();

  void insert(size_t pos, std::u32string_view text) {
    patches.push_back(json::array({pos, 0, pelto::utf8::encode(text)}));
    doc.insert(pos, text);
  }
  void erase(size_t pos, size_t n) {
    patches.push_back(json::array({pos, n, ""}));
    doc.erase(pos, n);
  }
  void commit(json extra = json::object()) {
    extra["patches"] = std::move(patches);
    patches = json::array();
    txns.push_back(std::move(extra));
  }
};

json sequential(Writer& w) {
  return {{"startContent", ""}, {"endContent", pelto::utf8::encode(w.doc)}, {"txns", std::move(w.txns)}};
}

json pastes(Rng& rng) {
  Writer w;
  w.insert(0, words(rng, 4000));
  w.commit();
  for (int i = 0; i < 600; ++i) {
    size_t len = w.doc.size();
    if (len < 5000 || rng.chance(60)) {
      // Copy a stretch of the document itself, as people paste what they cut or copied.
      size_t n = rng.in(200, 4000);
      n = std::min(n, len);
      size_t from = rng.in(0, len - n);
      std::u32string clip = w.doc.substr(from, n);
      w.insert(rng.in(0, len), clip);
    } else {
      size_t n = rng.in(100, std::min<size_t>(3000, len));
      w.erase(rng.in(0, len - n), n);
    }
    w.commit();
  }
  return sequential(w);
}

json unicode(Rng& rng) {
  const std::u32string alphabet = U"αβγδεζηθ€£¥漢字仮名한글🙂🎉🌍éüñ abc";
  Writer w;
  for (int i = 0; i < 3000; ++i) {
    size_t len = w.doc.size();
    if (len < 10 || rng.chance(80)) {
      std::u32string t;
      for (size_t k = rng.in(1, 20); k > 0; --k) t.push_back(alphabet[rng.next() % alphabet.size()]);
      w.insert(rng.in(0, len), t);
    } else {
      size_t n = rng.in(1, std::min<size_t>(30, len));
      w.erase(rng.in(0, len - n), n);
    }
    w.commit();
  }
  return sequential(w);
}

json scattered(Rng& rng) {
  Writer w;
  const std::u32string letters = U"abcdefghij ";
  for (int i = 0; i < 20000; ++i) {
    w.insert(rng.in(0, w.doc.size()), std::u32string(1, letters[rng.next() % letters.size()]));
    w.commit();
  }
  while (w.doc.size() > 100) {
    size_t n = rng.in(50, std::min<size_t>(2000, w.doc.size()));
    w.erase(rng.in(0, w.doc.size() - n), n);
    w.commit();
  }
  return sequential(w);
}

json actors(Rng& rng) {
  const size_t people = 40;
  Writer w;
  size_t cursor = 0;
  for (size_t i = 0; i < 20000; ++i) {
    if (rng.chance(5) || cursor > w.doc.size()) cursor = rng.in(0, w.doc.size());
    if (w.doc.size() > 20 && rng.chance(15)) {
      size_t n = std::min<size_t>(rng.in(1, 8), cursor);
      if (n) {
        w.erase(cursor - n, n);
        cursor -= n;
      }
    } else {
      std::u32string t = words(rng, rng.in(1, 6));
      w.insert(cursor, t);
      cursor += t.size();
    }
    json parents = i ? json::array({i - 1}) : json::array();
    w.commit({{"parents", std::move(parents)}, {"numChildren", 1}, {"agent", rng.next() % people}, {"time", i}});
  }
  w.txns.back()["numChildren"] = 0;
  return {{"kind", "concurrent"},
          {"endContent", pelto::utf8::encode(w.doc)},
          {"numAgents", people},
          {"txns", std::move(w.txns)}};
}

bool write_gzip(const std::string& path, const std::string& text) {
  gzFile f = gzopen(path.c_str(), "wb9");
  if (!f) return false;
  bool ok = gzwrite(f, text.data(), static_cast<unsigned>(text.size())) == static_cast<int>(text.size());
  return gzclose(f) == Z_OK && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fmt::print(stderr, "usage: make-traces DIR\n");
    return 2;
  }
  const std::string dir = argv[1];
  struct Kind {
    const char* name;
    json (*make)(Rng&);
  };
  for (auto [name, make] : {Kind{"pastes", pastes}, Kind{"unicode", unicode}, Kind{"scattered", scattered},
                            Kind{"actors", actors}}) {
    Rng rng{0x5eed};
    std::string path = fmt::format("{}/{}.json.gz", dir, name);
    if (!write_gzip(path, make(rng).dump())) {
      fmt::print(stderr, "cannot write {}\n", path);
      return 1;
    }
    fmt::print("{}\n", path);
  }
  return 0;
}
