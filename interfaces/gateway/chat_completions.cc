/*
 * Converts requests in the messages shape into chat-completions requests, and chat-completions
 * answers back into the messages shape. to_chat_request walks each message and hands user and
 * assistant content to helpers that append to one output array, so message order is kept.
 * from_chat_answer reads only the first choice and rebuilds text and tool_use blocks from it.
 * Malformed shapes end the walk with a short reason, while unknown block types are dropped
 * silently. Tool arguments arrive as text from the service, so they go through the depth-bounded
 * parser.
 */
#include "interfaces/gateway/chat_completions.h"

#include <string_view>

#include "interfaces/gateway/bounded_json.h"

namespace pelto::gateway {
namespace {

using json = nlohmann::ordered_json;

// Returns an empty view when the key is absent or not a string; the view points into `value`, so
// it must not outlive it.
std::string_view text_of(const json& value, std::string_view key) {
  auto it = value.find(key);
  return it != value.end() && it->is_string() ? std::string_view(it->get_ref<const std::string&>())
                                              : std::string_view();
}

// A content value as plain text: a text, or the concatenated text blocks of an array.
std::string flat_text(const json& content) {
  if (content.is_string()) return content.get<std::string>();
  std::string out;
  if (!content.is_array()) return out;
  // Non-object entries and blocks of other types add nothing, so [{text "a"}, {image}, {text "b"}]
  // gives "ab".
  for (const json& block : content) {
    if (block.is_object() && text_of(block, "type") == "text") out += text_of(block, "text");
  }
  return out;
}

std::expected<void, std::string> add_user_message(const json& content, json& out) {
  if (content.is_string()) {
    out.push_back({{"role", "user"}, {"content", content}});
    return {};
  }
  if (!content.is_array()) return std::unexpected("a user message's content is neither text nor blocks");
  // Adjacent text blocks are gathered into one user message, and a tool_result flushes them first
  // so order holds: [text "a", tool_result x, text "b"] yields user "a", tool x, user "b".
  std::string pending_text;
  auto flush_text = [&] {
    // Empty text is not sent, so an array holding only other block types adds no message at all.
    if (pending_text.empty()) return;
    out.push_back({{"role", "user"}, {"content", std::move(pending_text)}});
    pending_text.clear();
  };
  for (const json& block : content) {
    if (!block.is_object()) return std::unexpected("a content block is not an object");
    std::string_view type = text_of(block, "type");
    if (type == "text") {
      pending_text += text_of(block, "text");
    } else if (type == "tool_result") {
      flush_text();
      // A tool_result without content gives a tool message with empty text; array content is
      // flattened to its text blocks.
      auto it = block.find("content");
      out.push_back({{"role", "tool"},
                     {"tool_call_id", text_of(block, "tool_use_id")},
                     {"content", it == block.end() ? std::string() : flat_text(*it)}});
    }
  }
  flush_text();
  return {};
}

std::expected<void, std::string> add_assistant_message(const json& content, json& out) {
  json message = {{"role", "assistant"}};
  if (content.is_string()) {
    message["content"] = content;
    out.push_back(std::move(message));
    return {};
  }
  if (!content.is_array()) return std::unexpected("an assistant message's content is neither text nor blocks");
  // All text blocks join into one string and all tool_use blocks into one tool_calls list, so the
  // interleaving between them is lost.
  std::string text;
  json calls = json::array();
  for (const json& block : content) {
    if (!block.is_object()) return std::unexpected("a content block is not an object");
    std::string_view type = text_of(block, "type");
    if (type == "text") {
      text += text_of(block, "text");
    } else if (type == "tool_use") {
      // The input object is sent as JSON text, and a missing input is sent as "{}", because
      // chat-completions carries arguments as a string.
      auto input = block.find("input");
      calls.push_back({{"id", text_of(block, "id")},
                       {"type", "function"},
                       {"function",
                        {{"name", text_of(block, "name")},
                         {"arguments", input == block.end() ? std::string("{}") : input->dump()}}}});
    }
  }
  // No text gives a null content rather than an empty string, and tool_calls appears only when
  // there is at least one call.
  message["content"] = text.empty() ? json(nullptr) : json(text);
  if (!calls.empty()) message["tool_calls"] = std::move(calls);
  out.push_back(std::move(message));
  return {};
}

// Known finish reasons map directly; anything else, including an absent one, falls back on whether
// tool calls were found.
std::string stop_reason_of(std::string_view finish_reason, bool has_calls) {
  if (finish_reason == "tool_calls" || finish_reason == "function_call") return "tool_use";
  if (finish_reason == "length") return "max_tokens";
  if (finish_reason == "content_filter") return "refusal";
  if (finish_reason == "stop") return "end_turn";
  return has_calls ? "tool_use" : "end_turn";
}

}  // namespace

std::expected<json, std::string> to_chat_request(const json& request) {
  if (!request.is_object()) return std::unexpected("the request is not an object");
  json messages = json::array();
  // A system value that is neither text nor an array still yields a system message, with empty
  // content.
  if (auto system = request.find("system"); system != request.end()) {
    messages.push_back({{"role", "system"}, {"content", flat_text(*system)}});
  }
  auto conversation = request.find("messages");
  if (conversation == request.end() || !conversation->is_array()) {
    return std::unexpected("the request has no messages");
  }
  for (const json& message : *conversation) {
    if (!message.is_object()) return std::unexpected("a message is not an object");
    std::string_view role = text_of(message, "role");
    auto content = message.find("content");
    if (content == message.end()) return std::unexpected("a message has no content");
    std::expected<void, std::string> added;
    if (role == "user") {
      added = add_user_message(*content, messages);
    } else if (role == "assistant") {
      added = add_assistant_message(*content, messages);
    } else {
      // Any role but user or assistant, including a missing one, fails the whole translation.
      return std::unexpected("a message has an unknown role");
    }
    if (!added) return std::unexpected(added.error());
  }

  // Only model, max_tokens, messages and tools are carried over; every other request key is
  // dropped.
  json out = json::object();
  if (auto model = request.find("model"); model != request.end()) out["model"] = *model;
  if (auto max_tokens = request.find("max_tokens"); max_tokens != request.end()) out["max_tokens"] = *max_tokens;
  out["messages"] = std::move(messages);
  if (auto tools = request.find("tools"); tools != request.end()) {
    if (!tools->is_array()) return std::unexpected("the request's tools are not a list");
    json functions = json::array();
    for (const json& tool : *tools) {
      if (!tool.is_object()) return std::unexpected("a tool is not an object");
      json function = {{"name", text_of(tool, "name")}};
      if (auto d = tool.find("description"); d != tool.end()) function["description"] = *d;
      if (auto schema = tool.find("input_schema"); schema != tool.end()) function["parameters"] = *schema;
      functions.push_back({{"type", "function"}, {"function", std::move(function)}});
    }
    out["tools"] = std::move(functions);
  }
  return out;
}

std::expected<json, std::string> from_chat_answer(const json& answer) {
  if (!answer.is_object()) return std::unexpected("the answer is not an object");
  auto choices = answer.find("choices");
  if (choices == answer.end() || !choices->is_array() || choices->empty()) {
    return std::unexpected("the answer has no choices");
  }
  // Only the first choice is read; any further choices are ignored.
  const json& choice = choices->front();
  if (!choice.is_object()) return std::unexpected("the answer's choice is not an object");
  auto message = choice.find("message");
  if (message == choice.end() || !message->is_object()) {
    return std::unexpected("the answer's choice has no message");
  }

  json content = json::array();
  // Non-string or empty content, such as null when the answer has only tool calls, adds no text
  // block.
  if (std::string_view text = text_of(*message, "content"); !text.empty()) {
    content.push_back({{"type", "text"}, {"text", text}});
  }
  bool has_calls = false;
  // A null tool_calls is treated as no calls.
  if (auto calls = message->find("tool_calls"); calls != message->end() && !calls->is_null()) {
    if (!calls->is_array()) return std::unexpected("the answer's tool calls are not a list");
    for (const json& call : *calls) {
      auto function = call.is_object() ? call.find("function") : call.end();
      if (function == call.end() || !function->is_object()) {
        return std::unexpected("a tool call names no function");
      }
      json input = json::object();
      if (auto arguments = function->find("arguments"); arguments != function->end()) {
        if (arguments->is_object()) {
          input = *arguments;
        } else if (arguments->is_string() && !arguments->get_ref<const std::string&>().empty()) {
          auto parsed = parse_bounded_json(arguments->get_ref<const std::string&>());
          if (!parsed || !parsed->is_object()) {
            return std::unexpected("a tool call's arguments are not a JSON object");
          }
          input = std::move(*parsed);
        }
      }
      json block = {{"type", "tool_use"}};
      // A missing id or name is left out of the block rather than set to empty.
      if (auto id = call.find("id"); id != call.end()) block["id"] = *id;
      if (auto name = function->find("name"); name != function->end()) block["name"] = *name;
      block["input"] = std::move(input);
      content.push_back(std::move(block));
      has_calls = true;
    }
  }
  std::string stop_reason = stop_reason_of(text_of(choice, "finish_reason"), has_calls);
  // Any string refusal overrides the stop reason derived from finish_reason.
  if (auto refusal = message->find("refusal"); refusal != message->end() && refusal->is_string()) {
    stop_reason = "refusal";
  }
  return json{{"content", std::move(content)}, {"stop_reason", std::move(stop_reason)}};
}

}  // namespace pelto::gateway
