#include "interfaces/gateway/tests/scripted_model_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "interfaces/base/unique_fd.h"

namespace pelto::gateway::testing {
namespace {

using json = nlohmann::ordered_json;

constexpr size_t kMaxRequestHead = 64 * 1024;
constexpr size_t kMaxRequestBody = 32 * 1024 * 1024;

std::string lower(std::string_view s) {
  std::string out(s);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

std::string_view reason_of(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    case 529: return "Overloaded";
    default: return "Status";
  }
}

}  // namespace

struct ScriptedModelServer::State {
  UniqueFd listener;
  UniqueFd wake;  // an eventfd; readable once the server is stopping
  uint16_t port = 0;
  std::thread thread;
  mutable std::mutex mutex;
  std::deque<ScriptedResponse> script;
  std::vector<RecordedRequest> requests;

  // Waits until fd is ready for `events`; false once the server is stopping.
  bool wait_for(int fd, short events) const {
    pollfd fds[2] = {{fd, events, 0}, {wake.get(), POLLIN, 0}};
    while (true) {
      int n = ::poll(fds, 2, -1);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 || fds[1].revents) return false;
      if (fds[0].revents) return true;
    }
  }

  // Reads one request off the connection; nothing when the client goes away or the server stops.
  std::optional<RecordedRequest> read_request(int fd) const {
    std::string data;
    char buffer[16384];
    size_t head_end = std::string::npos;
    auto read_more = [&]() -> bool {
      if (!wait_for(fd, POLLIN)) return false;
      ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
      if (n <= 0) return false;
      data.append(buffer, static_cast<size_t>(n));
      return true;
    };
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
      if (data.size() > kMaxRequestHead || !read_more()) return std::nullopt;
    }
    RecordedRequest request;
    std::string_view head(data.data(), head_end);
    size_t line_end = head.find("\r\n");
    std::string_view request_line = head.substr(0, line_end);
    size_t first_space = request_line.find(' ');
    size_t second_space = request_line.find(' ', first_space + 1);
    if (first_space == std::string_view::npos || second_space == std::string_view::npos) return std::nullopt;
    request.method = std::string(request_line.substr(0, first_space));
    request.path = std::string(request_line.substr(first_space + 1, second_space - first_space - 1));
    size_t content_length = 0;
    bool expects_continue = false;
    for (size_t at = line_end; at != std::string_view::npos && at < head.size();) {
      size_t next = head.find("\r\n", at + 2);
      std::string_view line = head.substr(at + 2, next == std::string_view::npos ? head.npos : next - at - 2);
      at = next;
      size_t colon = line.find(':');
      if (colon == std::string_view::npos) continue;
      std::string name = lower(trim(line.substr(0, colon)));
      std::string value(trim(line.substr(colon + 1)));
      if (name == "content-length") content_length = std::strtoull(value.c_str(), nullptr, 10);
      if (name == "expect" && lower(value) == "100-continue") expects_continue = true;
      request.headers.emplace_back(std::move(name), std::move(value));
    }
    if (content_length > kMaxRequestBody) return std::nullopt;
    if (expects_continue) {
      std::string_view go_on = "HTTP/1.1 100 Continue\r\n\r\n";
      if (::send(fd, go_on.data(), go_on.size(), MSG_NOSIGNAL) < 0) return std::nullopt;
    }
    size_t body_start = head_end + 4;
    while (data.size() - body_start < content_length) {
      if (!read_more()) return std::nullopt;
    }
    request.body = data.substr(body_start, content_length);
    return request;
  }

  void send_all(int fd, std::string_view bytes) const {
    while (!bytes.empty()) {
      if (!wait_for(fd, POLLOUT)) return;
      ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) return;  // the client hung up, as a client refusing a long answer does
      bytes.remove_prefix(static_cast<size_t>(n));
    }
  }

  void answer(int fd, const ScriptedResponse& response) const {
    if (response.stall) {
      // Hold the connection until the client hangs up or the server stops.
      char byte;
      while (wait_for(fd, POLLIN) && ::recv(fd, &byte, 1, 0) > 0) {
      }
      return;
    }
    std::string head = fmt::format("HTTP/1.1 {} {}\r\nConnection: close\r\n", response.status,
                                   reason_of(response.status));
    if (!response.close_delimited) head += fmt::format("Content-Length: {}\r\n", response.body.size());
    for (const auto& [name, value] : response.headers) head += fmt::format("{}: {}\r\n", name, value);
    head += "\r\n";
    send_all(fd, head);
    send_all(fd, response.body);
  }

  void serve(int fd) {
    auto request = read_request(fd);
    if (!request) return;
    ScriptedResponse response;
    {
      std::lock_guard lock(mutex);
      requests.push_back(std::move(*request));
      if (script.empty()) {
        response = ScriptedResponse::json(500, {{"error", {{"message", "no scripted response left"}}}});
      } else {
        response = std::move(script.front());
        script.pop_front();
      }
    }
    answer(fd, response);
  }

  void run() {
    while (wait_for(listener.get(), POLLIN)) {
      UniqueFd connection(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
      if (connection.valid()) serve(connection.get());
    }
  }
};

ScriptedResponse ScriptedResponse::json(int status, const nlohmann::ordered_json& body) {
  ScriptedResponse response;
  response.status = status;
  response.headers = {{"Content-Type", "application/json"}};
  response.body = body.dump();
  return response;
}

ScriptedResponse ScriptedResponse::tool_calls(Protocol protocol, const std::vector<ScriptedToolCall>& calls) {
  if (protocol == Protocol::Messages) {
    nlohmann::ordered_json content = nlohmann::ordered_json::array();
    for (const auto& call : calls) {
      content.push_back({{"type", "tool_use"}, {"id", call.id}, {"name", call.name}, {"input", call.input}});
    }
    return json(200, {{"type", "message"}, {"role", "assistant"}, {"content", content}, {"stop_reason", "tool_use"}});
  }
  nlohmann::ordered_json tool_calls = nlohmann::ordered_json::array();
  for (const auto& call : calls) {
    tool_calls.push_back({{"id", call.id},
                          {"type", "function"},
                          {"function", {{"name", call.name}, {"arguments", call.input.dump()}}}});
  }
  return json(200, {{"object", "chat.completion"},
                    {"choices",
                     {{{"index", 0},
                       {"message", {{"role", "assistant"}, {"content", nullptr}, {"tool_calls", tool_calls}}},
                       {"finish_reason", "tool_calls"}}}}});
}

ScriptedResponse ScriptedResponse::text(Protocol protocol, std::string_view text) {
  if (protocol == Protocol::Messages) {
    return json(200, {{"type", "message"},
                      {"role", "assistant"},
                      {"content", {{{"type", "text"}, {"text", text}}}},
                      {"stop_reason", "end_turn"}});
  }
  return json(200, {{"object", "chat.completion"},
                    {"choices",
                     {{{"index", 0},
                       {"message", {{"role", "assistant"}, {"content", text}}},
                       {"finish_reason", "stop"}}}}});
}

ScriptedResponse ScriptedResponse::busy(int status, std::string_view retry_after_seconds) {
  ScriptedResponse response = json(status, {{"error", {{"message", "busy"}}}});
  response.headers.emplace_back("Retry-After", std::string(retry_after_seconds));
  return response;
}

ScriptedResponse ScriptedResponse::stalled() {
  ScriptedResponse response;
  response.stall = true;
  return response;
}

std::string RecordedRequest::header(std::string_view name) const {
  auto it = std::ranges::find_if(headers, [&](const auto& h) { return h.first == name; });
  return it == headers.end() ? std::string() : it->second;
}

nlohmann::ordered_json RecordedRequest::json_body() const {
  return nlohmann::ordered_json::parse(body, nullptr, /*allow_exceptions=*/false);
}

Result<std::unique_ptr<ScriptedModelServer>> ScriptedModelServer::start() {
  auto state = std::make_unique<State>();
  state->listener = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!state->listener.valid()) return failf("socket: {}", std::strerror(errno));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(state->listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(state->listener.get(), 16) != 0) {
    return failf("listen on loopback: {}", std::strerror(errno));
  }
  socklen_t length = sizeof address;
  ::getsockname(state->listener.get(), reinterpret_cast<sockaddr*>(&address), &length);
  state->port = ntohs(address.sin_port);
  state->wake = UniqueFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!state->wake.valid()) return failf("eventfd: {}", std::strerror(errno));
  State* raw = state.get();
  state->thread = std::thread([raw] { raw->run(); });
  return std::unique_ptr<ScriptedModelServer>(new ScriptedModelServer(std::move(state)));
}

ScriptedModelServer::ScriptedModelServer(std::unique_ptr<State> state) : state_(std::move(state)) {}

ScriptedModelServer::~ScriptedModelServer() {
  uint64_t one = 1;
  (void)::write(state_->wake.get(), &one, sizeof one);
  state_->thread.join();
}

uint16_t ScriptedModelServer::port() const { return state_->port; }

std::string ScriptedModelServer::base_url(Protocol protocol) const {
  std::string base = fmt::format("http://127.0.0.1:{}", state_->port);
  return protocol == Protocol::Messages ? base : base + "/v1";
}

void ScriptedModelServer::push(ScriptedResponse response) {
  std::lock_guard lock(state_->mutex);
  state_->script.push_back(std::move(response));
}

std::vector<RecordedRequest> ScriptedModelServer::requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

}  // namespace pelto::gateway::testing
