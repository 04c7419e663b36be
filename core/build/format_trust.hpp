// The format check's verdict, kept on disk beside the format ("<fingerprint>.trust") so that a
// restart with the same preamble and the same TeX installation uses the format at once.
// A verdict counts only for the inputs its check ran with: the fingerprint, the engine binary,
// the base format the dump was made from and the format file itself.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vask {

struct FormatState;

// What a check's verdict depends on, as one text; every line must match for a verdict to count.
struct FormatCheckInputs {
  std::string text;
  bool operator==(const FormatCheckInputs&) const = default;
};

// The inputs now, or nullopt when the format file isn't there. Looks the base format up with
// the installation's kpsewhich once per `formats` (the answer is kept). Any thread.
std::optional<FormatCheckInputs> format_check_inputs(FormatState& formats, const std::filesystem::path& bin_dir,
                                                     const std::string& fingerprint,
                                                     const std::filesystem::path& format);

// "<formats folder>/<fingerprint>.trust".
std::filesystem::path trust_record_path(const std::filesystem::path& format);

// Writes the verdict of a check that ran with `inputs`, through a temporary. Any thread.
void write_trust_record(const std::filesystem::path& format, const FormatCheckInputs& inputs, bool same);

// The recorded verdict (true: same pages) when the record was made with exactly `inputs`;
// nullopt for no record, another installation or format, or a record that can't be read.
std::optional<bool> read_trust_record(const std::filesystem::path& format, const FormatCheckInputs& inputs);

}  // namespace vask
