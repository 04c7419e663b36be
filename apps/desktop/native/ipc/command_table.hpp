// The table of every named command: its kind, body, answer and failure form, and the handler
// that serves it. Dispatch reads it; modules fill in their handlers at start.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "apps/desktop/native/ipc/context.hpp"

namespace vask::app {

enum class CommandKind { quick, async };      // main thread inside dispatch, or a task
enum class BodyKind { json, raw };            // JSON arguments, or raw bytes with headers
enum class AnswerKind { json, bytes };        // JSON, or the raw bytes of a file
enum class FailureKind { message, git_error, sync_error };

struct CommandSpec {
  std::string_view name;
  std::string_view subsystem;
  CommandKind kind = CommandKind::async;
  BodyKind body = BodyKind::json;
  AnswerKind answer = AnswerKind::json;
  FailureKind failure = FailureKind::message;
};

// Every command the native side accepts, in table order.
const std::vector<CommandSpec>& command_specs();

using CommandHandler = std::function<Answer(CommandContext&)>;

class CommandTable {
 public:
  CommandTable();

  // Start-up only. Throws std::logic_error for a name that is not in the table.
  void set_handler(std::string_view name, CommandHandler handler);

  struct Row {
    const CommandSpec* spec = nullptr;
    CommandHandler handler;  // empty while its feature isn't built
  };
  // nullptr when the name matches no command, byte for byte.
  const Row* find(std::string_view name) const;

  // Names in the table without a handler yet.
  std::vector<std::string_view> unbuilt() const;

 private:
  std::map<std::string, Row, std::less<>> rows_;
};

// The answer of a command whose feature isn't part of this build.
std::string unbuilt_message(std::string_view name);

}  // namespace vask::app
