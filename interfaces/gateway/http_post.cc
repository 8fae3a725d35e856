/*
 * Performs one blocking HTTP POST with libcurl and returns the status, lowercase-named headers and
 * body, or a failure sorted into timed out, too large or unreachable. A Transfer value is shared
 * by the body and header callbacks for as long as curl_easy_perform runs, and the body callback
 * enforces the size limit as data arrives. Any status the server sends counts as an answer here;
 * judging it is left to the caller.
 */
#include "interfaces/gateway/http_post.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <string_view>

#include <curl/curl.h>

namespace pelto::gateway {
namespace {

void init_curl_once() {
  static std::once_flag once;
  // curl_global_init must run once before any handle is made and is not thread-safe, so concurrent
  // callers go through call_once.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  HttpAnswer answer;
  size_t max_body_bytes = 0;
  bool too_large = false;
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  size_t n = size * count;
  // Checked before appending, so the body never grows past the limit: with a limit of 100 bytes,
  // 90 held and a 20-byte chunk arriving, the chunk is refused.
  if (transfer->answer.body.size() + n > transfer->max_body_bytes) {
    transfer->too_large = true;
    return 0;  // aborts the transfer
  }
  transfer->answer.body.append(data, n);
  return n;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Called once per header line, including each status line; an interim answer (100 Continue) is
// followed by the final one, so a status line starts the list afresh.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  size_t n = size * count;
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    transfer->answer.headers.clear();
    return n;
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  if (transfer->answer.headers.size() >= 200) return n;  // a hostile flood of headers is not kept
  std::string name(trim(line.substr(0, colon)));
  // Names are lowercased, so header() lookups must pass lowercase names such as "retry-after".
  std::ranges::transform(name, name.begin(), [](unsigned char c) { return std::tolower(c); });
  transfer->answer.headers.emplace_back(std::move(name), std::string(trim(line.substr(colon + 1))));
  return n;
}

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

const std::string* HttpAnswer::header(std::string_view name) const {
  // When a header repeats, the first one with that name wins.
  auto it = std::ranges::find_if(headers, [&](const auto& h) { return h.first == name; });
  return it == headers.end() ? nullptr : &it->second;
}

std::expected<HttpAnswer, HttpFailure> http_post(const std::string& url,
                                                 const std::vector<std::string>& headers,
                                                 const std::string& body,
                                                 std::chrono::milliseconds timeout,
                                                 size_t max_body_bytes) {
  using enum HttpFailure::Kind;
  // No time left fails at once, without touching the network.
  if (timeout <= std::chrono::milliseconds::zero()) return std::unexpected(HttpFailure{TimedOut, "no time left"});
  init_curl_once();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  if (!curl) return std::unexpected(HttpFailure{Unreachable, "could not start an HTTP transfer"});

  std::unique_ptr<curl_slist, SlistDeleter> header_list;
  for (const std::string& line : headers) {
    curl_slist* grown = curl_slist_append(header_list.get(), line.c_str());
    if (!grown) return std::unexpected(HttpFailure{Unreachable, "out of memory"});
    (void)header_list.release();
    header_list.reset(grown);
  }

  Transfer transfer;
  transfer.max_body_bytes = max_body_bytes;
  char error_text[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // Only http and https are allowed and redirects are not followed, so the request goes only to
  // the given URL.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // libcurl's timeouts must not rely on signals when several threads make transfers at once.
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_POST, 1L);
  // libcurl does not copy POSTFIELDS, so `body` must stay alive until curl_easy_perform returns.
  curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, header_list.get());
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeout.count()));
  // Refuses a body whose announced size exceeds the limit; on_body still guards bodies whose size
  // is not announced.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_body_bytes));
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);

  CURLcode code = curl_easy_perform(c);
  if (code != CURLE_OK) {
    // curl's error buffer holds the more specific text when it is filled; otherwise the generic
    // text for the code is used.
    std::string text = error_text[0] ? error_text : curl_easy_strerror(code);
    // The body callback's abort surfaces as a write error, so too_large is checked first to report
    // it as TooLarge.
    if (transfer.too_large || code == CURLE_FILESIZE_EXCEEDED) return std::unexpected(HttpFailure{TooLarge, text});
    if (code == CURLE_OPERATION_TIMEDOUT) return std::unexpected(HttpFailure{TimedOut, text});
    return std::unexpected(HttpFailure{Unreachable, text});
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  transfer.answer.status = static_cast<int>(status);
  return std::move(transfer.answer);
}

}  // namespace pelto::gateway
