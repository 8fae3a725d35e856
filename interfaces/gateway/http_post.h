#pragma once
// One HTTP(S) POST through libcurl, bounded in time and in the size of what it reads back. No
// redirect is followed, so a request (and its credentials) reaches only the URL given.
#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace pelto::gateway {

struct HttpAnswer {
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased, in order
  std::string body;

  // The first header of that (lower-case) name, or nothing.
  const std::string* header(std::string_view name) const;
};

struct HttpFailure {
  enum class Kind { TimedOut, Unreachable, TooLarge };
  Kind kind;
  std::string text;  // libcurl's account of what went wrong
};

// `headers` are whole lines ("name: value"). The timeout bounds connecting and the whole transfer
// together; a body longer than max_body_bytes is refused while it arrives, never kept whole.
std::expected<HttpAnswer, HttpFailure> http_post(const std::string& url,
                                                 const std::vector<std::string>& headers,
                                                 const std::string& body,
                                                 std::chrono::milliseconds timeout,
                                                 size_t max_body_bytes);

}  // namespace pelto::gateway
