// Export and print of the preview's PDF: the page sends the bytes as a raw body and its one
// text argument in a URI-component-encoded header.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "apps/desktop/native/ipc/command_table.hpp"
#include "core/base/result.hpp"

namespace vask::app {

// The header `name` decoded strictly: visible ASCII and tabs only, every "%" followed by two
// hexadecimal digits, UTF-8 after decoding. Errors: "missing {name}", "failed to convert
// header to a str", "invalid {name}".
Result<std::string> header_text(const Headers& headers, std::string_view name);

// Null when `destination` is an absolute path whose file name ends in ".pdf" (any case), else
// "{destination} isn't a PDF file path.".
std::optional<std::string> pdf_destination_error(std::string_view destination);

// Writes `bytes` to "." + file name + ".exporting" beside `destination`, then renames it over
// the destination. On failure the temporary file is removed and the answer is
// "{destination}: {system text}". Any thread; blocks on the file system.
std::optional<std::string> write_pdf_file(const std::filesystem::path& destination, const Bytes& bytes);

// The main thread's answer to a print request on this platform.
inline constexpr std::string_view kPrintingUnavailable = "Printing isn't available on this platform yet.";

void register_pdf_output_commands(CommandTable& table);

}  // namespace vask::app
