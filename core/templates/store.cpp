/*
 * Keeps templates as folders on disk, where an id is also the folder name. make_template fills a
 * draft, writes its record and renames it into place; listing, renaming and removal then work on
 * finished folders. Lookups by id go through template_folder, which refuses malformed ids before
 * touching the disk. Records pass through read_template_info and write_template_info and aren't
 * cached. Failures come back as TemplateError values, which template_error_text turns into
 * sentences.
 */
#include "core/templates/store.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <set>

#include "core/base/file_io.hpp"
#include "core/base/os_error.hpp"
#include "core/base/utf8.hpp"
#include "core/base/whitespace.hpp"
#include "core/templates/helpers.hpp"
#include "core/workspace/project_paths.hpp"

namespace vask {
namespace fs = std::filesystem;
namespace {

using OrderedJson = nlohmann::ordered_json;

// Code points of valid UTF-8 text (invalid bytes give U+FFFD).
std::vector<char32_t> code_points(std::string_view bytes) {
  const std::string text = to_utf8_lossy(bytes);
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : 4;
    // The mask strips the length marker from the lead byte: 0x1F for two bytes, 0x0F for three,
    // 0x07 for four. So C3 A9 gives 3, then (3 << 6) | 0x29, which is U+00E9.
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length && i + k < text.size(); ++k) c = (c << 6) | (text[i + k] & 0x3F);
    out.push_back(c);
    i += length;
  }
  return out;
}

// Unicode lower case of each character; U+0130 is the one whose lower case is two characters.
std::vector<char32_t> lower_code_points(std::string_view text) {
  // Made once and kept for the whole run. Where the system has no C.UTF-8 the handle is null, and
  // characters beyond ASCII stay as they are.
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  std::vector<char32_t> out;
  for (char32_t c : code_points(text)) {
    if (c == 0x130) {
      out.push_back(U'i');
      out.push_back(0x307);
    } else if (c < 0x80) {
      out.push_back((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
    } else {
      out.push_back(utf8 ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), utf8)) : c);
    }
  }
  return out;
}

std::string lower_text(std::string_view text) {
  std::string out;
  for (char32_t c : lower_code_points(text)) append_utf8(out, c);
  return out;
}

// Shared by all threads: each random_base36 call takes the next value, so two calls at the same
// clock reading still mix different input.
std::atomic<std::uint64_t> id_counter{0};

OrderedJson optional_text(const std::optional<std::string>& value) {
  return value ? OrderedJson(*value) : OrderedJson(nullptr);
}

// Used for text that isn't JSON and for missing, repeated or mistyped fields; a file that can't be
// read gets template_io_error instead.
TemplateError damaged(const fs::path& file) {
  return TemplateError::message("The template file " + to_utf8_lossy(file.native()) +
                                " is damaged. Delete the template and import it again.");
}

struct CloseDir {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

// These words are stored in template.json, and read_template_info accepts exactly these three, so
// changing one here alone makes existing records read as damaged.
std::string_view template_kind_name(TemplateKind kind) {
  switch (kind) {
    case TemplateKind::class_kit: return "class";
    case TemplateKind::project: return "project";
    case TemplateKind::pandoc: return "pandoc";
  }
  return "project";
}

std::string template_error_text(const TemplateError& error) {
  switch (error.kind) {
    case TemplateError::Kind::message: return error.text;
    case TemplateError::Kind::missing: return "This template no longer exists. Reopen the template list.";
    case TemplateError::Kind::pandoc_missing:
      return "Pandoc templates need Pandoc, which isn't installed yet. Download Pandoc and try again.";
    case TemplateError::Kind::pandoc_render:
      return "Pandoc couldn't render the template " + error.text + " (" + error.detail +
             "). Fix the template file and import it again.";
    case TemplateError::Kind::new_project: return error.project ? error.project->message() : error.text;
    case TemplateError::Kind::access:
      return "Vask couldn't access " + to_utf8_lossy(error.path.native()) + ": " + os_error_text(error.system_error);
  }
  return error.text;
}

TemplateError template_io_error(const fs::path& path, int error_number) {
  TemplateError error = TemplateError::of(TemplateError::Kind::access);
  error.path = path;
  error.system_error = error_number;
  return error;
}

std::optional<fs::path> templates_dir(const fs::path& data_dir) {
  // An empty path joined with "templates" would be relative, and the store would land in the
  // current directory.
  if (data_dir.empty()) return std::nullopt;
  return data_dir / "templates";
}

// Turns each run of other characters into one "-", so "My Thesis (v2)" gives "my-thesis-v2". A
// leading run adds nothing, because the slug is still empty.
std::string template_slug(std::string_view name) {
  std::string slug;
  for (char32_t c : lower_code_points(name)) {
    if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      slug += static_cast<char>(c);
    } else if (!slug.empty() && slug.back() != '-') {
      slug += '-';
    } else {
      continue;
    }
    // A pass adds at most one byte, so the slug can't exceed 32. The cut may fall just after a
    // "-", which is why trimming comes last.
    if (slug.size() >= 32) break;
  }
  while (!slug.empty() && slug.back() == '-') slug.pop_back();
  return slug.empty() ? "template" : slug;
}

// Mixes process id, clock and counter into eight base-36 digits, padded with leading zeros.
// Repeats are unlikely but possible, so new_template_id still checks the disk.
std::string random_base36() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const std::uint64_t t =
      now.tv_sec < 0 ? 0 : static_cast<std::uint64_t>(now.tv_sec) * 1000000000ull + static_cast<std::uint64_t>(now.tv_nsec);
  const std::uint64_t c = id_counter.fetch_add(1);
  const std::uint64_t pid = static_cast<std::uint64_t>(::getpid());
  std::uint64_t x = ((pid << 40) ^ t ^ (c * 0x9E3779B97F4A7C15ull)) * 0xFF51AFD7ED558CCDull;
  constexpr std::uint64_t modulus = 36ull * 36 * 36 * 36 * 36 * 36 * 36 * 36;
  x %= modulus;
  static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::string out(8, '0');
  for (int i = 7; i >= 0; --i) {
    out[static_cast<std::size_t>(i)] = digits[x % 36];
    x /= 36;
  }
  return out;
}

// The longest id is 32 + 1 + 8 = 41 bytes, within the 64 that is_valid_template_id allows. Nothing
// is reserved here: the folder appears only when make_template renames its draft.
std::string new_template_id(const fs::path& store, std::string_view name) {
  for (;;) {
    std::string id = template_slug(name) + "-" + random_base36();
    struct stat info {};
    if (::stat((store / id).c_str(), &info) != 0) return id;
  }
}

// Negative input counts as 0. The zero-padded fields make text order match time order up to the
// year 9999, which the tie-break in list_templates relies on.
std::string utc_timestamp_of(long long seconds) {
  if (seconds < 0) seconds = 0;
  const long long days = seconds / 86400, rest = seconds % 86400;
  // Civil date from days since 1970-01-01, years starting in March.
  const long long z = days + 719468;
  // A 400-year cycle has 146097 days, and the steps below work within one. For 951782400 seconds,
  // days is 11016 and z is 730484, giving era 4 and doe 146096.
  const long long era = z / 146097;
  const long long doe = z - era * 146097;
  // The corrections take out leap days, so the division gives a year from 0 to 399. In the example
  // it is (146096 - 100 + 4 - 1) / 365 = 399, and year starts as 1999.
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long long year = yoe + era * 400;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Starting in March puts the leap day last, so one linear formula fits the month lengths. In the
  // example doy is 365, mp is 11 and day is 365 - 337 + 1 = 29.
  const long long mp = (5 * doy + 2) / 153;
  const long long day = doy - (153 * mp + 2) / 5 + 1;
  const long long month = mp < 10 ? mp + 3 : mp - 9;
  // January and February still carry the number of the year that began the March before; the
  // example ends as 2000-02-29.
  if (month <= 2) ++year;
  char text[40];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", year, month, day, rest / 3600,
                (rest / 60) % 60, rest % 60);
  return text;
}

std::string utc_timestamp() {
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return utc_timestamp_of(static_cast<long long>(seconds));
}

// Neither "/" nor "." passes, so an accepted id joined to the store names a direct child of it.
// The same rule keeps ".draft-" folders out of the list.
bool is_valid_template_id(std::string_view id) {
  if (id.empty() || id.size() > 64 || id.front() == '-') return false;
  return std::all_of(id.begin(), id.end(),
                     [](char c) { return c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); });
}

namespace {

// ordered_json keeps keys in the order they are first assigned, so moving a line here changes the
// file's layout.
OrderedJson ordered_record(const TemplateInfo& info) {
  OrderedJson record;
  record["id"] = info.id;
  record["name"] = info.name;
  record["description"] = info.description;
  record["kind"] = std::string(template_kind_name(info.kind));
  record["className"] = optional_text(info.class_name);
  // Set to an array first so that an empty list is written as []; list_field rejects null.
  record["classOptions"] = OrderedJson::array();
  for (const auto& option : info.class_options) record["classOptions"].push_back(option);
  record["bibliographyStyle"] = optional_text(info.bibliography_style);
  record["files"] = OrderedJson::array();
  for (const auto& file : info.files) record["files"].push_back(file);
  record["createdAt"] = info.created_at;
  return record;
}

}  // namespace

std::string template_info_text(const TemplateInfo& info) {
  // The replace handler writes U+FFFD for invalid UTF-8, where the default one would throw.
  return ordered_record(info).dump(2, ' ', false, OrderedJson::error_handler_t::replace);
}

std::string template_info_compact(const TemplateInfo& info) {
  return ordered_record(info).dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

TemplateStatus write_template_info(const fs::path& folder, const TemplateInfo& info) {
  const std::string text = template_info_text(info);
  // Written beside the target so that the rename stays on one file system and swaps the record in
  // one step: a reader finds the old text or the new, not half of one.
  const fs::path temporary = folder / ".template.json.tmp";
  if (int error = write_whole_file(temporary, text)) return template_io_error(temporary, error);
  const fs::path target = folder / "template.json";
  if (::rename(temporary.c_str(), target.c_str()) != 0) return template_io_error(target, errno);
  return Unit{};
}

TemplateResult<TemplateInfo> read_template_info(const fs::path& folder) {
  const fs::path file = folder / "template.json";
  std::string text;
  {
    const int fd = open_for_reading(file);
    if (fd < 0) return template_io_error(file, errno);
    char buffer[16384];
    for (;;) {
      const ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR) continue;
        // Saved first, because close may overwrite errno.
        const int error = errno;
        ::close(fd);
        return template_io_error(file, error);
      }
      if (n == 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
  }
  // Keys of the top-level object, each at most once.
  bool duplicate = false;
  // Opening the outer object makes this 1, so keys of nested objects, at 2 or deeper, aren't
  // checked for repeats.
  int depth = 0;
  std::set<std::string> seen;
  auto watch = [&](int, Json::parse_event_t event, Json& parsed) {
    if (event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start) ++depth;
    if (event == Json::parse_event_t::object_end || event == Json::parse_event_t::array_end) --depth;
    if (event == Json::parse_event_t::key && depth == 1 && !seen.insert(parsed.get<std::string>()).second)
      duplicate = true;
    return true;
  };
  Json value;
  try {
    value = Json::parse(text, watch, true, false);
  } catch (const Json::exception&) {
    return damaged(file);
  }
  if (duplicate || !value.is_object()) return damaged(file);
  TemplateInfo info;
  auto text_field = [&](const char* key, std::string& out) {
    auto found = value.find(key);
    if (found == value.end() || !found->is_string()) return false;
    out = found->get<std::string>();
    return true;
  };
  // A missing key and a null both leave the field unset, but a value of another type is an error.
  // The other two helpers require the key.
  auto optional_field = [&](const char* key, std::optional<std::string>& out) {
    auto found = value.find(key);
    if (found == value.end() || found->is_null()) return true;
    if (!found->is_string()) return false;
    out = found->get<std::string>();
    return true;
  };
  auto list_field = [&](const char* key, std::vector<std::string>& out) {
    auto found = value.find(key);
    if (found == value.end() || !found->is_array()) return false;
    for (const auto& item : *found) {
      if (!item.is_string()) return false;
      out.push_back(item.get<std::string>());
    }
    return true;
  };
  std::string kind;
  if (!text_field("id", info.id) || !text_field("name", info.name) || !text_field("description", info.description) ||
      !text_field("kind", kind) || !optional_field("className", info.class_name) ||
      !list_field("classOptions", info.class_options) || !optional_field("bibliographyStyle", info.bibliography_style) ||
      !list_field("files", info.files) || !text_field("createdAt", info.created_at))
    return damaged(file);
  if (kind == "class") info.kind = TemplateKind::class_kit;
  else if (kind == "project") info.kind = TemplateKind::project;
  else if (kind == "pandoc") info.kind = TemplateKind::pandoc;
  else return damaged(file);
  // The folder name replaces the stored id, so the id handed out leads back to this folder even if
  // the file says otherwise.
  info.id = file_name_string(folder);
  return info;
}

TemplateResult<fs::path> template_folder(const fs::path& store, std::string_view id) {
  if (!is_valid_template_id(id)) return TemplateError::of(TemplateError::Kind::missing);
  const fs::path folder = store / std::string(id);
  struct stat info {};
  if (::stat((folder / "template.json").c_str(), &info) != 0 || !S_ISREG(info.st_mode))
    return TemplateError::of(TemplateError::Kind::missing);
  return folder;
}

TemplateResult<std::vector<TemplateInfo>> list_templates(const fs::path& store) {
  std::vector<TemplateInfo> out;
  std::unique_ptr<DIR, CloseDir> dir(::opendir(store.c_str()));
  if (!dir) {
    // A store folder that doesn't exist yet is an empty list, not an error; make_template creates
    // it.
    if (errno == ENOENT) return out;
    return template_io_error(store, errno);
  }
  for (;;) {
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) break;
    const std::string name = to_utf8_lossy(entry->d_name);
    if (!is_valid_template_id(name)) continue;
    auto info = read_template_info(store / name);
    // A record that can't be read or is damaged leaves out its own template without failing the
    // whole list.
    if (info) out.push_back(std::move(*info));
  }
  // Lower-cased names are worked out once and paired with an index into out. The comparison reads
  // created_at from out, so the records may be moved only after sorting.
  std::vector<std::pair<std::string, std::size_t>> keys;
  for (std::size_t i = 0; i < out.size(); ++i) keys.emplace_back(lower_text(out[i].name), i);
  std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return out[a.second].created_at < out[b.second].created_at;
  });
  std::vector<TemplateInfo> sorted;
  sorted.reserve(out.size());
  for (const auto& key : keys) sorted.push_back(std::move(out[key.second]));
  return sorted;
}

// Only the record changes: the folder and id keep the slug of the first name, so ids held
// elsewhere still work. A blank description is accepted, a blank name isn't.
TemplateResult<TemplateInfo> rename_template(const fs::path& store, std::string_view id, std::string_view name,
                                             std::string_view description) {
  auto folder = template_folder(store, id);
  if (!folder) return folder.error();
  const std::string trimmed(trim_whitespace(name));
  if (trimmed.empty()) return TemplateError::message("A template name can't be empty.");
  auto info = read_template_info(*folder);
  if (!info) return info.error();
  info->name = trimmed;
  info->description = std::string(trim_whitespace(description));
  auto written = write_template_info(*folder, *info);
  if (!written) return written.error();
  return std::move(*info);
}

TemplateStatus remove_template(const fs::path& store, std::string_view id) {
  auto folder = template_folder(store, id);
  if (!folder) return folder.error();
  std::error_code error;
  fs::remove_all(*folder, error);
  if (error) return template_io_error(*folder, error.value());
  return Unit{};
}

TemplateResult<TemplateInfo> make_template(const fs::path& store, std::string_view slug_source, TemplateInfo record,
                                           const std::function<TemplateStatus(const fs::path&)>& fill) {
  std::error_code error;
  fs::create_directories(store, error);
  if (error) return template_io_error(store, error.value());
  const std::string id = new_template_id(store, slug_source);
  // The leading "." hides the draft from list_templates, and its place inside the store keeps the
  // final rename on one file system.
  const fs::path draft = store / (".draft-" + id);
  const fs::path files = draft / "files";
  auto fail = [&](TemplateError failure) -> TemplateResult<TemplateInfo> {
    remove_tree_quietly(draft);
    return failure;
  };
  fs::create_directories(files, error);
  if (error) return fail(template_io_error(files, error.value()));
  if (auto filled = fill(files); !filled) return fail(filled.error());
  std::vector<TreeFile> listed;
  // Listed from disk after fill, so the record names what is really there; a list passed in by the
  // caller is dropped.
  if (auto walked = collect_tree_files(files, files, 0, {}, listed); !walked) return fail(walked.error());
  record.id = id;
  record.files.clear();
  for (const auto& file : listed) record.files.push_back(relative_slash_path(file.path));
  record.created_at = utc_timestamp();
  // The record must be in place before the rename, because a folder without template.json counts
  // as missing.
  if (auto written = write_template_info(draft, record); !written) return fail(written.error());
  const fs::path final_folder = store / id;
  if (::rename(draft.c_str(), final_folder.c_str()) != 0) return fail(template_io_error(final_folder, errno));
  return record;
}

}  // namespace vask
