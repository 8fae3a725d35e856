/*
 * Carries out one planning call and returns either an answer in the messages shape or a
 * ClientError. It looks up the profile and model, reads the key from the environment and builds
 * the URL and headers for the profile's protocol. It then serializes or translates the request,
 * posts it with retries, and turns the answer or failure into the result. A single deadline is
 * fixed at the start of call(), and every attempt and every wait is measured against it. Error
 * texts are built in the helpers, and the key is scrubbed from them once, in plan().
 */
#include "interfaces/gateway/gateway.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <thread>

#include <curl/curl.h>
#include <fmt/format.h>

#include "interfaces/gateway/availability.h"
#include "interfaces/gateway/bounded_json.h"
#include "interfaces/gateway/chat_completions.h"
#include "interfaces/gateway/http_post.h"

namespace pelto::gateway {
namespace {

using json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using Kind = ClientError::Kind;

constexpr std::string_view kAnthropicVersion = "2023-06-01";
constexpr int kMaxAttempts = 4;
constexpr milliseconds kFirstBackoff{100};
constexpr milliseconds kLongestBackoff{2000};
constexpr size_t kMaxQuotedMessage = 200;

// A service's key may turn up in what it echoes back; it never leaves in an error's text.
std::string without_key(std::string text, std::string_view key) {
  if (key.empty()) return text;
  // Each occurrence is replaced, so "bad key abc" with the key "abc" becomes "bad key [key]".
  for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at)) {
    text.replace(at, key.size(), "[key]");
  }
  return text;
}

// Only these statuses count as turned away and are retried; every other status, including other
// 5xx, ends the call.
bool turned_away(int status) { return status == 429 || status == 503 || status == 529; }

// retry-after as delta-seconds or an HTTP date; nothing when absent or unreadable.
std::optional<milliseconds> retry_after(const HttpAnswer& answer) {
  const std::string* value = answer.header("retry-after");
  if (!value || value->empty()) return std::nullopt;
  long long seconds = 0;
  auto [end, ec] = std::from_chars(value->data(), value->data() + value->size(), seconds);
  // The whole value must be digits, so "120" gives 120000 ms while "120s" falls through to date
  // parsing. Both forms are capped at one day.
  if (ec == std::errc() && end == value->data() + value->size() && seconds >= 0) {
    return milliseconds(std::min<long long>(seconds, 24 * 3600) * 1000);
  }
  time_t when = curl_getdate(value->c_str(), nullptr);
  if (when < 0) return std::nullopt;
  time_t now = std::time(nullptr);
  // A date already past gives a wait of zero, so the retry follows at once.
  return milliseconds(when > now ? std::min<long long>(when - now, 24 * 3600) * 1000 : 0);
}

milliseconds backoff(int attempt) {
  // Doubles from 100 ms: attempts 0, 1 and 2 wait 100, 200 and 400 ms. The 2000 ms cap applies
  // from attempt 5 on, where the shift also stops growing.
  return std::min(kLongestBackoff, kFirstBackoff * (1 << std::min(attempt, 5)));
}

// The service's own account of a refused request, when its body carries one (both protocols put it
// at error.message), cut short.
std::string quoted_message(const std::string& body) {
  auto parsed = parse_bounded_json(body);
  // Any body without a string at error.message yields an empty string, which the caller treats as
  // no message.
  if (!parsed || !parsed->is_object()) return {};
  auto error = parsed->find("error");
  if (error == parsed->end() || !error->is_object()) return {};
  auto message = error->find("message");
  if (message == error->end() || !message->is_string()) return {};
  std::string text = message->get<std::string>();
  if (text.size() > kMaxQuotedMessage) text = text.substr(0, kMaxQuotedMessage) + "...";
  return text;
}

std::optional<std::string> key_of(const ProviderProfile& profile) {
  if (!profile.api_key_env) return std::nullopt;
  const char* value = std::getenv(profile.api_key_env->c_str());
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

struct Endpoint {
  std::string url;
  std::vector<std::string> headers;
};

std::expected<Endpoint, ClientError> endpoint_for(const ProviderProfile& profile,
                                                  const std::optional<std::string>& key) {
  std::string base = profile.base_url;
  while (base.ends_with('/')) base.pop_back();
  switch (reach_of(profile.base_url)) {
    case Reach::Invalid:
      return std::unexpected(ClientError(
          Kind::NotConfigured, fmt::format("the profile \"{}\" has no usable base URL", profile.id)));
    case Reach::RemoteCleartext:
      return std::unexpected(ClientError(
          Kind::NotConfigured,
          fmt::format("the profile \"{}\" points to another machine over plain http", profile.id)));
    case Reach::RemoteEncrypted:
      if (!key) {
        return std::unexpected(ClientError(
            Kind::NotConfigured,
            fmt::format("the key for the profile \"{}\" is not set ({})", profile.id,
                        profile.api_key_env.value_or("no variable named"))));
      }
      break;
    case Reach::ThisMachine:
      // A unix URL counts as this machine for reach, but it is refused here because http_post
      // accepts only the http and https protocols.
      if (base.starts_with("unix:")) {
        return std::unexpected(ClientError(
            Kind::NotConfigured,
            fmt::format("the profile \"{}\" names a unix socket, which this gateway cannot reach yet",
                        profile.id)));
      }
      break;
  }
  Endpoint endpoint;
  endpoint.headers = {"content-type: application/json", "accept: application/json",
                      "expect:"};  // no 100-continue round trip for large requests
  if (profile.protocol == Protocol::Messages) {
    endpoint.url = base + "/v1/messages";
    endpoint.headers.push_back(fmt::format("anthropic-version: {}", kAnthropicVersion));
    // The key travels only in a header, never in the URL; a local service without a key gets no
    // auth header.
    if (key) endpoint.headers.push_back("x-api-key: " + *key);
  } else {
    endpoint.url = base + "/chat/completions";
    if (key) endpoint.headers.push_back("authorization: Bearer " + *key);
  }
  return endpoint;
}

ClientError from_failure(const HttpFailure& failure) {
  switch (failure.kind) {
    case HttpFailure::Kind::TimedOut:
      return ClientError(Kind::TimedOut, "the model service did not answer in time");
    case HttpFailure::Kind::TooLarge:
      return ClientError(Kind::TooLarge, fmt::format("the model service's answer is larger than {} bytes",
                                                     kMaxResponseBytes));
    // Unreachable, and any kind not named above, ends here with the transport's own text.
    case HttpFailure::Kind::Unreachable: break;
  }
  return ClientError(Kind::Unreachable,
                     fmt::format("the model service could not be reached: {}", failure.text));
}

std::expected<json, ClientError> read_answer(Protocol protocol, const HttpAnswer& answer) {
  auto bad = [](std::string_view reason) {
    return std::unexpected(
        ClientError(Kind::BadResponse, fmt::format("the model service's answer is unusable: {}", reason)));
  };
  auto parsed = parse_bounded_json(answer.body);
  if (!parsed) return bad("not JSON, or nested too deeply");
  if (!parsed->is_object()) return bad("not an object");
  // A messages answer is passed through as received once it is an object; only chat-completions
  // answers are reshaped.
  if (protocol == Protocol::Messages) return std::move(*parsed);
  auto translated = from_chat_answer(*parsed);
  if (!translated) return bad(translated.error());
  return std::move(*translated);
}

// Posts until an answer that is not a turned-away request, or until the time left would not cover
// the next wait.
std::expected<HttpAnswer, ClientError> post_with_retries(const Endpoint& endpoint, const std::string& body,
                                                          Clock::time_point deadline) {
  for (int attempt = 0;; ++attempt) {
    // The time left is measured again before each attempt and handed to http_post as its whole
    // timeout, so no attempt runs past the deadline.
    auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
    if (left <= milliseconds::zero()) {
      return std::unexpected(ClientError(Kind::TimedOut, "the model service did not answer in time"));
    }
    auto answer = http_post(endpoint.url, endpoint.headers, body, left, kMaxResponseBytes);
    if (!answer) return std::unexpected(from_failure(answer.error()));
    if (!turned_away(answer->status)) return std::move(*answer);
    // A retry-after header wins over the computed backoff, even when it is longer.
    milliseconds wait = retry_after(*answer).value_or(backoff(attempt));
    // Gives up with the busy status after the fourth attempt, or when the wait would reach the
    // deadline, rather than sleeping into a timeout.
    if (attempt + 1 >= kMaxAttempts || Clock::now() + wait >= deadline) {
      return std::unexpected(ClientError(
          Kind::Status, fmt::format("the model service is busy (HTTP {})", answer->status), answer->status));
    }
    std::this_thread::sleep_for(wait);
  }
}

std::expected<json, ClientError> call(const ProviderProfile& profile, const json& request,
                                      milliseconds time_left, const std::optional<std::string>& key) {
  // The deadline is fixed before any work, so setup and translation also spend from time_left.
  auto deadline = Clock::now() + time_left;
  auto endpoint = endpoint_for(profile, key);
  if (!endpoint) return std::unexpected(endpoint.error());

  std::string body;
  if (profile.protocol == Protocol::Messages) {
    body = request.dump();
  } else {
    auto translated = to_chat_request(request);
    if (!translated) {
      // A request that cannot be translated counts as NotConfigured rather than BadResponse;
      // nothing was posted.
      return std::unexpected(ClientError(Kind::NotConfigured,
                                         fmt::format("the request cannot be translated: {}", translated.error())));
    }
    body = translated->dump();
  }

  auto answer = post_with_retries(*endpoint, body, deadline);
  if (!answer) return std::unexpected(answer.error());
  // A status outside 200–299 that was not retried becomes Kind::Status, quoting the service's own
  // message when its body has one.
  if (answer->status < 200 || answer->status > 299) {
    std::string message = quoted_message(answer->body);
    return std::unexpected(ClientError(
        Kind::Status,
        message.empty() ? fmt::format("the model service answered HTTP {}", answer->status)
                        : fmt::format("the model service answered HTTP {}: {}", answer->status, message),
        answer->status));
  }
  return read_answer(profile.protocol, *answer);
}

}  // namespace

ModelGateway::ModelGateway(ProviderConfig config) : config_(std::move(config)) {}

bool ModelGateway::available() const { return gateway::available(config_.model_target()); }

std::expected<json, ClientError> ModelGateway::plan(std::string_view profile_id, std::string_view model_id,
                                                    const json& request, milliseconds time_left) const {
  auto profile = std::ranges::find_if(config_.profiles, [&](const auto& p) { return p.id == profile_id; });
  if (profile == config_.profiles.end()) {
    return std::unexpected(
        ClientError(Kind::NotConfigured, fmt::format("no model profile \"{}\" is configured", profile_id)));
  }
  if (!profile->find_model(model_id)) {
    return std::unexpected(ClientError(
        Kind::NotConfigured, fmt::format("the profile \"{}\" lists no model \"{}\"", profile_id, model_id)));
  }
  // The key is read once here, and the same value both authorizes the request and is scrubbed from
  // the error text.
  std::optional<std::string> key = key_of(*profile);
  auto answer = call(*profile, request, time_left, key);
  if (!answer) {
    const ClientError& e = answer.error();
    // Rebuilt from the display text with every occurrence of the key replaced; with no key, the
    // text passes unchanged.
    return std::unexpected(ClientError(e.kind(), without_key(e.display(), key.value_or("")), e.http_status()));
  }
  return answer;
}

}  // namespace pelto::gateway
