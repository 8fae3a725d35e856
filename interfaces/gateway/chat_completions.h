#pragma once
// Translation between the messages shape callers speak and the chat-completions shape of
// OpenAI-compatible servers (llama.cpp's server, vLLM, hosted ones).
//
// Request: the system text becomes the first message; each tool becomes a function with the same
// JSON schema; an assistant's tool_use blocks become its tool_calls (arguments as JSON text); each
// tool_result block becomes a tool message answering its call, in order.
// Answer: the first choice's text becomes a text block, its tool calls become tool_use blocks (their
// arguments parsed back into an object), and finish_reason becomes the matching stop_reason.
#include <expected>
#include <string>

#include <nlohmann/json.hpp>

namespace pelto::gateway {

// Fails with a short reason when the request does not have the messages shape.
std::expected<nlohmann::ordered_json, std::string> to_chat_request(const nlohmann::ordered_json& request);

// Fails with a short reason when the answer does not have the chat-completions shape.
std::expected<nlohmann::ordered_json, std::string> from_chat_answer(const nlohmann::ordered_json& answer);

}  // namespace pelto::gateway
