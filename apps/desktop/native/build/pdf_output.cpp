/*
 * Takes the preview's PDF from a request's raw body and either writes it to a chosen path or
 * passes it to the main thread for printing. Both commands first check the body, then read their
 * one text argument from a percent-encoded header. Export validates the destination before
 * touching the disk; print blocks its own thread until the main thread answers, and that answer is
 * reported as a failure.
 */
#include "apps/desktop/native/build/pdf_output.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <future>
#include <memory>

#include "core/base/atomic_file.hpp"
#include "core/base/os_error.hpp"
#include "core/base/utf8.hpp"

namespace vask::app {
namespace {

constexpr std::string_view kNoPdf = "The preview has no PDF to use.";

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // The casts matter because tolower is undefined for negative values, which bytes above 0x7F can
  // be in a plain char.
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

const Bytes& pdf_body(CommandContext& context) {
  const Bytes& body = context.raw_body(kNoPdf);
  static constexpr std::string_view magic = "%PDF";
  // The size is compared first, so a body shorter than the four magic bytes is never read past its
  // end.
  if (body.size() < magic.size() || !std::equal(magic.begin(), magic.end(), body.begin())) fail(std::string(kNoPdf));
  return body;
}

Answer export_pdf(CommandContext& context) {
  const Bytes& bytes = pdf_body(context);
  auto destination = header_text(context.headers(), "destination");
  if (!destination) fail(destination.error().message);
  if (auto refused = pdf_destination_error(*destination)) fail(*refused);
  // Async commands already run on the blocking pool, off the main thread.
  if (auto failed = write_pdf_file(*destination, bytes)) fail(*failed);
  return Answer::json(nullptr);
}

// Shared between the waiting command and the main thread's task. It holds its own copy of the
// bytes, so it doesn't depend on the command's context.
struct PrintRequest {
  std::string window;
  Bytes bytes;
  std::string title;
  std::promise<std::string> answer;
};

// Main thread. No print service here; the request is answered without using it.
void run_print_request(PrintRequest& request) { request.answer.set_value(std::string(kPrintingUnavailable)); }

Answer print_pdf(CommandContext& context) {
  const Bytes& bytes = pdf_body(context);
  auto title = header_text(context.headers(), "title");
  auto request = std::make_shared<PrintRequest>();
  request->window = context.window();
  request->bytes = bytes;
  // Unlike the export's destination, a missing or malformed title doesn't fail the request; it
  // becomes empty.
  request->title = title ? std::move(*title) : std::string();
  std::future<std::string> answer = request->answer.get_future();
  context.app().run_on_main([request] { run_print_request(*request); });
  // Leaves the queued task as the only owner. If that task is dropped without running, the promise
  // dies with it and the wait below ends in a future_error instead of lasting forever.
  request.reset();
  try {
    fail(answer.get());
  } catch (const std::future_error&) {
    fail("receiving on a closed channel");
  }
}

}  // namespace

// The first header whose name matches in any case is used. Characters are checked before decoding,
// so other bytes can only arrive as escapes: "%C3%A9" becomes 12*16+3 = 195 and 10*16+9 = 169, the
// two UTF-8 bytes of "é". A "+" stays a plus.
Result<std::string> header_text(const Headers& headers, std::string_view name) {
  const std::string* value = nullptr;
  for (const auto& [key, text] : headers)
    if (same_name(key, name)) {
      value = &text;
      break;
    }
  if (value == nullptr) return Error{"missing " + std::string(name)};
  for (unsigned char c : *value)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return Error{"failed to convert header to a str"};
  std::string decoded;
  decoded.reserve(value->size());
  for (std::size_t i = 0; i < value->size(); ++i) {
    const char c = (*value)[i];
    if (c != '%') {
      decoded += c;
      continue;
    }
    // A missing digit counts as a bad one, so a value ending in "%" or "%4" is refused without
    // reading past its end.
    const int high = i + 1 < value->size() ? hex_digit((*value)[i + 1]) : -1;
    const int low = i + 2 < value->size() ? hex_digit((*value)[i + 2]) : -1;
    if (high < 0 || low < 0) return Error{"invalid " + std::string(name)};
    decoded += static_cast<char>(high * 16 + low);
    i += 2;
  }
  // A NUL would cut the path short when it reaches the system.
  if (!is_valid_utf8(decoded) || decoded.find('\0') != std::string::npos) return Error{"invalid " + std::string(name)};
  return decoded;
}

// "/tmp/a.PDF" passes. "a.pdf" is refused as relative, "/tmp/.pdf" because nothing stands before
// its dot, and "/tmp/a.pdf/" because its file name is empty.
std::optional<std::string> pdf_destination_error(std::string_view destination) {
  const std::string refused = std::string(destination) + " isn't a PDF file path.";
  if (!destination.starts_with('/')) return refused;
  const std::string_view file = destination.substr(destination.rfind('/') + 1);
  const std::size_t dot = file.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return refused;
  const std::string_view extension = file.substr(dot + 1);
  if (!same_name(extension, "pdf")) return refused;
  return std::nullopt;
}

std::optional<std::string> write_pdf_file(const std::filesystem::path& destination, const Bytes& bytes) {
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  if (auto written = replace_file_bytes(destination, text, {.ending = ".exporting"}); !written)
    return os_error_message(destination, written.error());
  return std::nullopt;
}

void register_pdf_output_commands(CommandTable& table) {
  table.set_handler("export_pdf", export_pdf);
  table.set_handler("print_pdf", print_pdf);
}

}  // namespace vask::app
