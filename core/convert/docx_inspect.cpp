/*
 * Walks once through the entries of a Word file and turns what it finds into sentences for the
 * user. The main document part is kept as text and searched after the walk, while header and
 * footer parts are searched on the spot and leave only a flag each. The notes come in a fixed
 * order, whatever the order of the entries.
 */
#include "core/convert/docx_inspect.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <memory>
#include <optional>
#include <string_view>

#include "core/base/file_io.hpp"
#include "core/base/utf8.hpp"

namespace vask {

namespace {

constexpr std::size_t kPartLimit = 67108864;  // 64 MiB of a part is read; the rest is cut off

struct ReaderFree {
  void operator()(struct archive* reader) const { archive_read_free(reader); }
};

// The current entry's first kPartLimit bytes as UTF-8 text, or nothing when unreadable.
std::optional<std::string> read_part(struct archive* reader) {
  std::string text;
  char buffer[65536];
  while (text.size() < kPartLimit) {
    // The last read is cut to what is left, so the text can reach `kPartLimit` but not pass it. A
    // size equal to the limit is the sign of a possible cut, and only then are up to three bytes
    // taken off the end.
    const auto got = archive_read_data(reader, buffer, std::min(sizeof buffer, kPartLimit - text.size()));
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  // A cut in the middle of a character is the cut's doing, not the file's.
  const std::size_t read = text.size();
  while (read == kPartLimit && read - text.size() < 3 && !is_valid_utf8(text)) text.pop_back();
  if (!is_valid_utf8(text)) return std::nullopt;
  return text;
}

// Counts matches that don't overlap. `word` must not be empty, or the search would never move on.
std::size_t count_of(std::string_view text, std::string_view word) {
  std::size_t n = 0;
  for (auto at = text.find(word); at != std::string_view::npos; at = text.find(word, at + word.size())) ++n;
  return n;
}

std::string count_phrase(std::size_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace

std::vector<std::string> inspect_docx(const std::filesystem::path& path) {
  // Declared first: the reader reads from it until the reader is freed.
  FileDescriptor file(open_for_reading(path));
  if (file.get() < 0) return {};
  std::unique_ptr<struct archive, ReaderFree> reader(archive_read_new());
  archive_read_support_format_zip(reader.get());
  if (archive_read_open_fd(reader.get(), file.get(), 65536) != ARCHIVE_OK) return {};
  std::string main_text;
  bool header_text = false;
  bool footer_text = false;
  struct archive_entry* entry = nullptr;
  while (true) {
    const int status = archive_read_next_header(reader.get(), &entry);
    // Only the end or a fatal error stops the walk; an entry with a lesser error is skipped.
    if (status == ARCHIVE_EOF || status == ARCHIVE_FATAL) break;
    if (status != ARCHIVE_OK && status != ARCHIVE_WARN) continue;
    const char* raw_name = archive_entry_pathname(entry);
    if (!raw_name) continue;
    const std::string_view name(raw_name);
    if (name == "word/document.xml") {
      // An unreadable main part leaves `main_text` empty, so it adds no notes.
      if (auto text = read_part(reader.get())) main_text = std::move(*text);
    } else if (name.size() > 10 && (name.starts_with("word/header") || name.starts_with("word/footer"))) {
      // A document can have several header and footer parts. Once one of a kind has text, the
      // others of that kind aren't read.
      bool& found = name.starts_with("word/header") ? header_text : footer_text;
      if (!found)
        if (const auto text = read_part(reader.get())) found = text->find("<w:t") != std::string::npos;
    }
  }

  std::vector<std::string> notes;
  if (const auto n = count_of(main_text, "<w:commentReference"); n > 0)
    notes.push_back(count_phrase(n, "comment", "comments") + " from Word " + (n == 1 ? "is" : "are") + " left out.");
  // The space after the name keeps "<w:instrText" and "<w:delText" from passing for tracked
  // changes.
  if (main_text.find("<w:ins ") != std::string::npos || main_text.find("<w:del ") != std::string::npos)
    notes.push_back("Tracked changes are accepted as they stand.");
  // The space likewise keeps longer names such as "<c:chartSpace" out of the count.
  if (const auto n = count_of(main_text, "<c:chart "); n > 0)
    notes.push_back(count_phrase(n, "chart", "charts") + " " + (n == 1 ? "is" : "are") +
                    " left out because Word keeps " + (n == 1 ? "it" : "them") + " as data, not as images.");
  if (const auto n = count_of(main_text, "<dgm:relIds"); n > 0)
    notes.push_back(std::to_string(n) + " SmartArt " + (n == 1 ? "graphic is" : "graphics are") + " left out.");
  if (header_text || footer_text) notes.push_back("Headers and footers are left out. The layout sets its own.");
  return notes;
}

}  // namespace vask
