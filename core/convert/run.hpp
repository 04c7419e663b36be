// Runs Pandoc once as a child process under a time limit and a cancel flag, and words its
// failures for the user. Callers block in `run_pandoc`; call it from a worker thread.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"

namespace vask {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

struct PandocRun {
  std::filesystem::path program;
  std::vector<std::string> arguments;
  std::filesystem::path working_dir;
  std::chrono::nanoseconds time_limit{0};
  CancelFlag cancel;  // only read here; null counts as never set
};

struct PandocOutput {
  std::string stdout_bytes;  // raw
  std::string stderr_text;   // UTF-8, invalid sequences replaced
};

enum class ConvertErrorKind { start, timed_out, cancelled, failed, file_system, message };

// The failure of any conversion step. Only the fields of its kind are set.
struct ConvertError {
  ConvertErrorKind kind = ConvertErrorKind::message;
  int system_error = 0;        // start, file_system: the errno value
  std::uint64_t seconds = 0;   // timed_out: never less than 1
  std::string text;            // failed, message
  std::filesystem::path path;  // file_system

  static ConvertError start(int error_number) { return {ConvertErrorKind::start, error_number, 0, {}, {}}; }
  static ConvertError timed_out(std::uint64_t seconds) { return {ConvertErrorKind::timed_out, 0, seconds, {}, {}}; }
  static ConvertError cancelled() { return {ConvertErrorKind::cancelled, 0, 0, {}, {}}; }
  static ConvertError failed(std::string message) {
    return {ConvertErrorKind::failed, 0, 0, std::move(message), {}};
  }
  static ConvertError message(std::string text) { return {ConvertErrorKind::message, 0, 0, std::move(text), {}}; }
};

// The file-system kind, with a copy of the path.
ConvertError path_io_error(const std::filesystem::path& path, int error_number);

using RunOutcome = Result<PandocOutput, ConvertError>;

RunOutcome run_pandoc(const PandocRun& run);

// The same, with `after_start` called once the reader threads run and before the first poll;
// tests use it to order the child's exit against the cancel flag.
RunOutcome run_pandoc_observed(const PandocRun& run, const std::function<void(pid_t)>& after_start);

std::string conversion_error_text(const ConvertError& error);

// The message of an unsuccessful exit, from standard error and the wait status.
std::string pandoc_failure_text(std::string_view stderr_text, int wait_status);

// Standard error's lines that are neither empty nor Pandoc's log lines, trimmed, from `offset`
// on; advances `offset` past the returned line. Empty when none is left.
std::optional<std::string> next_pandoc_message_line(std::string_view stderr_text, std::size_t& offset);

// The first `n` characters (Unicode scalar values) of UTF-8 `text`.
std::string first_chars(std::string_view text, std::size_t n);

// A file name handed to Pandoc as an input, with "./" in front when it would read as an option.
std::string pandoc_input_argument(const std::string& name);

}  // namespace vask

namespace vask {

// What every Pandoc run of one conversion shares; only arguments and folder change per run.
struct PandocContext {
  std::filesystem::path program;
  std::chrono::nanoseconds time_limit{0};
  CancelFlag cancel;
};

RunOutcome run_pandoc_with(const PandocContext& context, std::vector<std::string> arguments,
                           const std::filesystem::path& working_dir);

// The main file's name without its trailing ".tex" endings: thesis.tex → thesis.
std::string title_from_main_file(std::string_view name);

}  // namespace vask
