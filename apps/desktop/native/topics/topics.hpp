// The research board's topic commands: page texts for the front end's own topic engine, and
// the requests to an on-device model that sort cards into topics or explain a proposed link.
// This platform has no model, so those two answer "unavailable" and null.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/desktop/native/ipc/command_table.hpp"

namespace vask {

struct TopicCard {
  std::string id;
  std::string text;
};

struct TopicGroup {
  std::string name;
  std::vector<std::string> cards;
};

struct TopicAnswer {
  std::vector<TopicGroup> groups;
  std::optional<std::string> error;
};

// The prompt's answer text, or nothing when there is no model or the call failed.
using ModelCall = std::function<std::optional<std::string>(std::string_view prompt)>;

// White space collapsed; cut to at most `max` characters, at the last space when there is one.
std::string trim_text(std::string_view text, std::size_t max);
std::string clean_group_name(std::string_view name);
// Null when the model's reason is too short, says "none" or still holds a colon.
std::optional<std::string> clean_link_reason(std::string_view reason);

TopicAnswer topics_request(const std::vector<TopicCard>& cards, const ModelCall& model);
std::optional<std::string> link_reason_request(std::string_view first, std::string_view second, const ModelCall& model);
// {"groups":[...]} with "error" only when set.
std::string topic_answer_text(const TopicAnswer& answer);

namespace app {
void register_topics_commands(CommandTable& table);
}

}  // namespace vask
