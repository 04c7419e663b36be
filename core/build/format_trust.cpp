/*
 * Ties a verdict to the setup it was reached with. The setup is gathered as a text, stored with
 * the verdict after it, and compared with a freshly gathered text when the record is read. A
 * changed engine, base or format file therefore makes an old record count as none, without
 * anything having to delete it.
 */
#include "core/build/format_trust.hpp"

#include <system_error>

#include "core/base/atomic_file.hpp"
#include "core/base/file_io.hpp"
#include "core/build/build_context.hpp"
#include "core/build/child_command.hpp"
#include "core/build/preamble.hpp"
#include "core/build/preamble_format.hpp"

namespace vask {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kVerdict = "verdict ";

// The base format the dump starts from ("&pdflatex"), as the installation's kpsewhich finds
// it; empty when it can't say. Asked once: it changes only when TeX is updated.
std::string base_format(FormatState& formats, const fs::path& bin_dir) {
  {
    // The lock is released before kpsewhich runs, so other threads don't wait for a child process.
    // Two threads may both ask; the later answer replaces the earlier.
    std::lock_guard hold(formats.lock);
    if (formats.base_format) return *formats.base_format;
  }
  ChildCommand command;
  command.program = bin_dir / "kpsewhich";
  command.args = {"-engine=pdftex", "pdflatex.fmt"};
  command.stdin_null = true;
  std::string found;
  // A failed lookup becomes an empty text, which still fills the optional below, so it isn't tried
  // again for this FormatState.
  if (!run_format_child(command, formats, &found)) found.clear();
  while (!found.empty() && (found.back() == '\n' || found.back() == '\r')) found.pop_back();
  std::lock_guard hold(formats.lock);
  formats.base_format = found;
  return found;
}

}  // namespace

std::optional<FormatCheckInputs> format_check_inputs(FormatState& formats, const fs::path& bin_dir,
                                                     const std::string& fingerprint, const fs::path& format) {
  std::error_code error;
  if (!fs::is_regular_file(format, error)) return std::nullopt;
  const std::string base = base_format(formats, bin_dir);
  return FormatCheckInputs{"fingerprint " + fingerprint + "\nengine " + resolve_engine_binary(bin_dir) + "\nbase " +
                           (base.empty() ? std::string() : file_identity(base)) + "\nformat " +
                           file_identity(format) + "\n"};
}

fs::path trust_record_path(const fs::path& format) {
  fs::path record = format;
  return record.replace_extension(".trust");
}

void write_trust_record(const fs::path& format, const FormatCheckInputs& inputs, bool same) {
  const std::string text = inputs.text + std::string(kVerdict) + (same ? "same" : "different") + "\n";
  (void)replace_file_bytes(trust_record_path(format), text, {.ending = ".tmp", .sync = false});
}

std::optional<bool> read_trust_record(const fs::path& format, const FormatCheckInputs& inputs) {
  const auto text = read_file_if_readable(trust_record_path(format));
  // The inputs end in a newline, so a match covers whole lines and leaves just the verdict line. A
  // rest cut off at "verdict sa" equals neither text below and counts as no record.
  if (!text || !text->starts_with(inputs.text)) return std::nullopt;
  const std::string_view verdict = std::string_view(*text).substr(inputs.text.size());
  if (verdict == std::string(kVerdict) + "same\n") return true;
  if (verdict == std::string(kVerdict) + "different\n") return false;
  return std::nullopt;
}

}  // namespace vask
