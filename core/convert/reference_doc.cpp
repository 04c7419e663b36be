/*
 * Turns the bytes of a Word file into a new Word file with another body font, text size and
 * heading colour. The source is read as a ZIP from memory with libarchive, each entry is held
 * whole, the styles and theme entries are rewritten, and all go in order into a second ZIP that
 * grows in a string. The rewriting is plain text search for fixed markers, not XML parsing, so
 * text without a marker passes through unchanged. On top of that, one function takes the source
 * bytes from a Pandoc run's standard output and saves the result in the work folder.
 */
#include "core/convert/reference_doc.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <memory>

#include "core/base/file_io.hpp"
#include "core/base/utf8.hpp"
#include "core/base/whitespace.hpp"

namespace vask {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kReadFailure = "Pandoc's default Word styles couldn't be read.";
constexpr std::string_view kWriteFailure = "Vask couldn't write the Word styles.";
constexpr std::string_view kStylesEntry = "word/styles.xml";
constexpr std::string_view kThemeEntry = "word/theme/theme1.xml";
// The blank after "sz" keeps this marker from matching the szCs element, which has its own. Both
// end with the opening quote, as replace_attribute_number needs.
constexpr std::string_view kSizeMarker = "<w:sz w:val=\"";
constexpr std::string_view kComplexSizeMarker = "<w:szCs w:val=\"";
constexpr std::string_view kTypefaceMarker = "<a:latin typeface=\"";
// Compared byte by byte, so the same colour in lowercase digits would stay as it is.
constexpr std::string_view kHeadingColours[] = {"0F4761", "365F91", "4F81BD", "1F3763", "2F5496"};
constexpr std::string_view kHeadingBlack = "1D1D1B";

struct ReaderFree {
  void operator()(struct archive* reader) const { archive_read_free(reader); }
};
// libarchive closes a still open writer when it is freed, which can call append_to_string once
// more.
struct WriterFree {
  void operator()(struct archive* writer) const { archive_write_free(writer); }
};
struct EntryFree {
  void operator()(struct archive_entry* entry) const { archive_entry_free(entry); }
};

// The search goes on behind the inserted text, so a replacement containing `from` is not matched
// again. `from` must not be empty, as an empty string is found at every position.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// Colours change in the whole text, but the size only inside the default run properties, so styles
// with a size of their own keep it. When that section is missing or has no end, the text is
// returned with just the colours changed.
std::string rewrite_styles(std::string text, std::uint32_t size) {
  for (const auto colour : kHeadingColours)
    replace_all(text, "w:val=\"" + std::string(colour) + "\"", "w:val=\"" + std::string(kHeadingBlack) + "\"");
  const auto start = text.find("<w:rPrDefault>");
  if (start == std::string::npos) return text;
  const auto end = text.find("</w:rPrDefault>", start);
  if (end == std::string::npos) return text;
  std::string section = text.substr(start, end - start);
  // Only an existing size is changed; a section without the marker gets none added.
  section = replace_attribute_number(section, kSizeMarker, size);
  section = replace_attribute_number(section, kComplexSizeMarker, size);
  return text.substr(0, start) + section + text.substr(end);
}

// Replaces every Latin typeface, not just the first. The font goes in unescaped, so it must come
// from clean_font_name, which drops quotes, ampersands and angle brackets.
std::string rewrite_theme(const std::string& text, const std::string& font) {
  std::string out;
  std::size_t from = 0;
  while (true) {
    const auto at = text.find(kTypefaceMarker, from);
    if (at == std::string::npos) break;
    const auto value = at + kTypefaceMarker.size();
    const auto quote = text.find('"', value);
    if (quote == std::string::npos) break;
    // Copies up to and including the opening quote. The old name is skipped, and the closing quote
    // at `from` is copied by the next round or by the final append.
    out.append(text, from, value - from);
    out += font;
    from = quote;
  }
  out.append(text, from, std::string::npos);
  return out;
}

// libarchive's write callback: `data` is the output string given to archive_write_open2, and the
// returned count tells libarchive that all bytes were taken.
la_ssize_t append_to_string(struct archive*, void* data, const void* buffer, size_t length) {
  static_cast<std::string*>(data)->append(static_cast<const char*>(buffer), length);
  return static_cast<la_ssize_t>(length);
}

}  // namespace

// With the value 23, <w:sz w:val="24"/> becomes <w:sz w:val="23"/>: the marker ends at position
// 13, the next quote is at 15, and what lies between is replaced. Without a marker or closing
// quote the text comes back unchanged.
std::string replace_attribute_number(std::string_view text, std::string_view marker, std::uint32_t value) {
  const auto at = text.find(marker);
  if (at == std::string_view::npos) return std::string(text);
  const auto quote = text.find('"', at + marker.size());
  if (quote == std::string_view::npos) return std::string(text);
  return std::string(text.substr(0, at + marker.size())) + std::to_string(value) + std::string(text.substr(quote));
}

// Trimming follows the filter, since dropped characters can leave blanks at the ends: "Arial (!)"
// is first "Arial " and then "Arial". Bytes outside ASCII are dropped too.
std::string clean_font_name(std::string_view font) {
  std::string kept;
  for (const char c : font)
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-') kept += c;
  std::string cleaned(trim_whitespace(kept));
  return cleaned.empty() ? std::string(kDefaultWordFont) : cleaned;
}

// 11 gives 22, 10.25 gives 20.5 and so 21, and 30 is clamped to 20 and gives 40. The result lies
// between 16 and 40.
std::uint32_t half_points(float font_size) {
  const float clamped = std::clamp(font_size, 8.0F, 20.0F);
  return static_cast<std::uint32_t>(std::round(static_cast<double>(clamped) * 2.0));
}

Result<std::string, ConvertError> build_reference_doc(std::string_view docx, std::string_view font, float font_size) {
  std::unique_ptr<struct archive, ReaderFree> reader(archive_read_new());
  // Only the ZIP reader is registered. The reader works on the caller's bytes in place, so `docx`
  // must stay valid until the loop is done.
  archive_read_support_format_zip(reader.get());
  if (archive_read_open_memory(reader.get(), docx.data(), docx.size()) != ARCHIVE_OK)
    return ConvertError::message(std::string(kReadFailure));
  const std::string typeface = clean_font_name(font);
  const std::uint32_t size = half_points(font_size);

  // Declared before the writer so that it is destroyed after it: on an early return, freeing the
  // writer may still append here.
  std::string out;
  std::unique_ptr<struct archive, WriterFree> writer(archive_write_new());
  // A last block of 1 byte keeps libarchive from padding the end of the output to a full block.
  if (archive_write_set_format_zip(writer.get()) != ARCHIVE_OK ||
      archive_write_set_options(writer.get(), "zip:compression=deflate") != ARCHIVE_OK ||
      archive_write_set_bytes_in_last_block(writer.get(), 1) != ARCHIVE_OK ||
      archive_write_open2(writer.get(), &out, nullptr, append_to_string, nullptr, nullptr) != ARCHIVE_OK)
    return ConvertError::message(std::string(kWriteFailure));

  struct archive_entry* source_entry = nullptr;
  while (true) {
    const int status = archive_read_next_header(reader.get(), &source_entry);
    if (status == ARCHIVE_EOF) break;
    // Warnings count as failures here, not only fatal errors.
    if (status != ARCHIVE_OK) return ConvertError::message(std::string(kReadFailure));
    const char* name_c = archive_entry_pathname(source_entry);
    if (name_c == nullptr) return ConvertError::message(std::string(kReadFailure));
    const std::string name(name_c);
    std::string content;
    char buffer[65536];
    while (true) {
      const auto got = archive_read_data(reader.get(), buffer, sizeof buffer);
      if (got < 0) return ConvertError::message(std::string(kReadFailure));
      if (got == 0) break;
      content.append(buffer, static_cast<std::size_t>(got));
    }
    // The entry is rewritten before its header is made, because the header carries the size and a
    // rewrite can change it.
    if (name == kStylesEntry) content = rewrite_styles(to_utf8_lossy(content), size);
    else if (name == kThemeEntry) content = rewrite_theme(to_utf8_lossy(content), typeface);

    std::unique_ptr<struct archive_entry, EntryFree> entry(archive_entry_new());
    archive_entry_set_pathname(entry.get(), name.c_str());
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_perm(entry.get(), 0644);
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(content.size()));
    archive_entry_set_mtime(entry.get(), 315532800, 0);  // 1980-01-01, the earliest a ZIP entry holds
    if (archive_write_header(writer.get(), entry.get()) != ARCHIVE_OK)
      return ConvertError::message(std::string(kWriteFailure));
    if (!content.empty() &&
        archive_write_data(writer.get(), content.data(), content.size()) != static_cast<la_ssize_t>(content.size()))
      return ConvertError::message(std::string(kWriteFailure));
  }
  // Closing writes the ZIP's central directory, so `out` is a complete file only after this
  // succeeds.
  if (archive_write_close(writer.get()) != ARCHIVE_OK) return ConvertError::message(std::string(kWriteFailure));
  return out;
}

Result<fs::path, ConvertError> default_reference_doc(const PandocContext& pandoc, const fs::path& work_folder,
                                                     std::string_view font, float font_size) {
  auto run = run_pandoc_with(pandoc, {"--print-default-data-file", "reference.docx"}, work_folder);
  if (!run.ok()) return run.error();
  auto built = build_reference_doc(run->stdout_bytes, font, font_size);
  if (!built.ok()) return built.error();
  const fs::path path = work_folder / "reference.docx";
  FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (fd.get() < 0) return path_io_error(path, errno);
  if (const int error = write_all(fd.get(), *built)) return path_io_error(path, error);
  // Some file systems report a failed write only on closing, so this result counts as well.
  if (const int error = fd.close()) return path_io_error(path, error);
  return path;
}

}  // namespace vask
