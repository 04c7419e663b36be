// The cheat sheet's question mode on the native side: the model's status, warm-up, cancel,
// and a question answered with the cheat sheet entries the model picks and a short note.
// This platform has no model: the status says so and every question answers "unavailable".
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/desktop/native/ipc/command_table.hpp"
#include "apps/desktop/native/topics/topics.hpp"

namespace vask {

struct CheatsheetCandidate {
  std::string id;
  std::string title;
  std::string summary;
};

struct CheatsheetAnswer {
  std::vector<std::string> entry_ids;
  std::string note;
  std::optional<std::string> error;
};

// `status_variable` is the value of VASK_MODEL_STATUS, when set.
std::string model_status_text(const char* status_variable);
std::string clean_note(std::string_view note, const std::vector<CheatsheetCandidate>& candidates);
CheatsheetAnswer cheatsheet_request(std::string_view question, std::vector<CheatsheetCandidate> candidates, const ModelCall& model);
std::string cheatsheet_answer_text(const CheatsheetAnswer& answer);

namespace app {
void register_assistant_commands(CommandTable& table);
}

}  // namespace vask
