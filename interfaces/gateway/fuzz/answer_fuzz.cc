// libFuzzer target for what a model service sends back. Whatever the bytes, reading them as an
// answer (and as a request to translate) returns a value, and whatever it returns can be written out.
#include <cstdint>
#include <string_view>

#include "interfaces/gateway/bounded_json.h"
#include "interfaces/gateway/chat_completions.h"

using namespace pelto::gateway;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parsed = parse_bounded_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!parsed) return 0;
  if (auto answer = from_chat_answer(*parsed)) (void)answer->dump();
  if (auto request = to_chat_request(*parsed)) (void)request->dump();
  return 0;
}
