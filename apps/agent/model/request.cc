/*
 * Assembles one model request: the model id, the fixed token limit and system text, tool
 * definitions rebuilt from the ids shown so far with the step limit, and the whole message list.
 */
#include "apps/agent/model/request.h"

#include "apps/agent/model/texts.h"
#include "apps/agent/tools/definitions.h"

namespace pelto::agent::model {

nlohmann::ordered_json model_request(std::string_view model_id, const tools::ShownIds& shown, size_t step_limit,
                                     const nlohmann::ordered_json& messages) {
  nlohmann::ordered_json request = nlohmann::ordered_json::object();
  request["model"] = model_id;
  request["max_tokens"] = kMaxTokens;
  request["system"] = kSystemText;
  request["tools"] = tools::tool_definitions(shown, step_limit);
  request["messages"] = messages;
  return request;
}

}  // namespace pelto::agent::model
