/*
 * Keeps research cards as Markdown files in a folder, with page texts beside them and attachments
 * and previews under "files/", and reads them back as a sorted board. is_card_file_name and
 * resolve_attachment_path are the shared gates between a given name and a path in that folder.
 * Card, page and attachment writes share write_file_atomically, which tells `written` before it
 * replaces the file. Removing a card or setting its fetched files aside moves them below the state
 * folder, relative paths intact, and returns a token; swap_fetched_version takes the token from
 * keep_earlier_version to exchange the two sets.
 */
#include "core/research/store.hpp"

#include <glib.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <tuple>

#include "core/base/atomic_file.hpp"
#include "core/base/parallel.hpp"
#include "core/base/file_io.hpp"
#include "core/base/os_error.hpp"
#include "core/base/utf8.hpp"
#include "core/base/whitespace.hpp"
#include "core/research/card_file.hpp"
#include "core/workspace/project_paths.hpp"

namespace vask {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kDigits = "0123456789abcdefghijklmnopqrstuvwxyz";
// companion_names builds its list from these, so a preview with another extension is neither set
// aside nor swapped with the page text.
constexpr std::array<std::string_view, 5> kPreviewExtensions = {"png", "jpg", "gif", "webp", "svg"};

std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// stat follows links, so a link whose target is gone counts as absent, and so does a path that
// can't be examined. Callers that must notice a dangling link test for it separately.
bool exists_following(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

bool is_folder(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

Error system_error(const std::error_code& code) { return Error{os_error_text(code.value())}; }

// Creates the folder that will hold `path`, with its ancestors. A folder that is already there is
// no error, so callers run this before each write or move without looking first.
Result<Unit> make_parent(const fs::path& path) {
  if (!path.has_parent_path()) return Error{"missing folder"};
  std::error_code code;
  fs::create_directories(path.parent_path(), code);
  if (code) return system_error(code);
  return Unit{};
}

Error not_a_card(std::string_view name) { return Error{std::string(name) + " isn't a card file in research/."}; }

// An id becomes part of file names such as "files/{id}-preview.png". Without dots and slashes it
// can't lead to another folder.
bool is_card_id_text(std::string_view id) {
  if (id.empty() || id.size() >= 64) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

// A token names one folder below a history folder, so dots and slashes are refused. The limit
// leaves room for the longest id: 63 characters, a hyphen and 13 digits of milliseconds make 77.
bool is_token_text(std::string_view token) {
  if (token.empty() || token.size() >= 80) return false;
  return std::all_of(token.begin(), token.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
  });
}

// The transliteration of a lower-case Latin letter, or nothing.
std::optional<std::string_view> transliterate(gunichar c) {
  struct Row {
    std::u32string_view letters;
    std::string_view as;
  };
  // The rows hold lower-case letters only, so slugify lowers each character before it asks. One
  // letter may give two, as "ß" gives "ss".
  static const Row rows[] = {
      {U"ß", "ss"},        {U"àáâãäåāăą", "a"}, {U"æ", "ae"},       {U"çćč", "c"},     {U"ðďđ", "d"},
      {U"èéêëēęě", "e"},   {U"ğ", "g"},         {U"ìíîïīı", "i"},   {U"ľł", "l"},      {U"ñńň", "n"},
      {U"òóôõöøōő", "o"},  {U"œ", "oe"},        {U"ř", "r"},        {U"śşš", "s"},     {U"ťţ", "t"},
      {U"þ", "th"},        {U"ùúûüūůű", "u"},   {U"ýÿ", "y"},       {U"źżž", "z"},
  };
  for (const auto& row : rows)
    if (row.letters.find(static_cast<char32_t>(c)) != std::u32string_view::npos) return row.as;
  return std::nullopt;
}

std::string strip_hyphens(std::string text) {
  const auto first = text.find_first_not_of('-');
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of('-');
  return text.substr(first, last - first + 1);
}

std::string without_md(std::string_view name) {
  std::string stem(name);
  if (stem.ends_with(".md")) stem.resize(stem.size() - 3);
  return stem;
}

// The candidate slug text made from a web address.
std::string url_slug_text(std::string_view url) {
  std::string_view rest = url;
  if (const auto scheme = rest.find("://"); scheme != std::string_view::npos) rest.remove_prefix(scheme + 3);
  if (const auto cut = rest.find_first_of("?#"); cut != std::string_view::npos) rest = rest.substr(0, cut);
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  // Empty pieces, from doubled or trailing slashes, are dropped. The loop still ends when the text
  // has no slash, as `end` becomes the size and `start` then passes it.
  while (start <= rest.size()) {
    auto end = rest.find('/', start);
    if (end == std::string_view::npos) end = rest.size();
    if (end > start) pieces.push_back(rest.substr(start, end - start));
    start = end + 1;
  }
  if (pieces.empty()) return {};
  std::string_view host = pieces.front();
  while (host.starts_with("www.")) host.remove_prefix(4);
  if (const auto dot = host.rfind('.'); dot != std::string_view::npos) host = host.substr(0, dot);
  std::string_view path;
  // Looks from the last piece backwards for one with a letter, stopping before index 0, which is
  // the host. In "example.com/story/12345" the number is passed over and "story" is taken.
  for (std::size_t i = pieces.size(); i-- > 1;) {
    const std::string_view piece = pieces[i];
    bool letter = false;
    const char* p = piece.data();
    const char* end = p + piece.size();
    while (p < end && !letter) {
      const gunichar c = g_utf8_get_char_validated(p, end - p);
      // The address needn't be valid UTF-8: a broken or cut-off sequence is stepped over one byte
      // at a time.
      if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
        ++p;
        continue;
      }
      letter = c < 0x80 ? g_ascii_isalpha(static_cast<char>(c)) : (c >= 0xAA && g_unichar_isalpha(c));
      p = g_utf8_next_char(p);
    }
    if (letter) {
      path = piece;
      break;
    }
  }
  // Only a short ending is taken for a file extension. "post.html" has 4 characters after the dot
  // and becomes "post", while "v1.overview" has 8 and stays whole.
  if (const auto dot = path.rfind('.'); dot != std::string_view::npos && path.size() - dot - 1 < 6)
    path = path.substr(0, dot);
  return std::string(host) + " " + std::string(path);
}

// Turns blank text into an absent value. card_from_draft relies on this when it picks a kind: an
// address made of spaces doesn't make the card a link.
std::optional<std::string> trimmed_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const auto trimmed = trim_whitespace(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// The companion files of a card, present or not.
std::vector<std::string> companion_names(const std::string& name, const std::string& id) {
  std::vector<std::string> out = {page_file_name(name)};
  for (const auto ext : kPreviewExtensions) out.push_back("files/" + id + "-preview." + std::string(ext));
  return out;
}

// Whether "files" and the name below `cards` lead, through any link, to a place inside `cards`.
// Parts that don't exist yet can't be links.
bool stays_inside(const fs::path& cards, const fs::path& path) {
  std::error_code code;
  if (!fs::exists(fs::symlink_status(cards, code))) return true;
  const fs::path root = fs::canonical(cards, code);
  if (code) return false;
  for (const fs::path& part : {path.parent_path(), path}) {
    const auto status = fs::symlink_status(part, code);
    if (!fs::exists(status)) return true;
    // The folder has already passed in the first turn, so a last part that isn't a link must lie
    // inside it.
    if (!fs::is_symlink(status) && part == path) return true;
    const fs::path real = fs::canonical(part, code);
    if (code || !is_within(real, root)) return false;
  }
  return true;
}

}  // namespace

Result<Unit> copy_file_atomically(const fs::path& source, const fs::path& destination) {
  if (auto copied = replace_file_copy(destination, source); !copied) return Error{os_error_text(copied.error())};
  return Unit{};
}

std::optional<fs::path> library_folder_in(const char* documents) {
  if (documents == nullptr || *documents == '\0') return std::nullopt;
  return fs::path(documents) / "Vask Library";
}

// Looks up the folder once and keeps the answer, an absent one included, for the life of the
// process. call_once lets several threads ask at the same time.
std::optional<fs::path> library_root() {
  static std::once_flag once;
  static std::optional<fs::path> folder;
  std::call_once(once, [] { folder = library_folder_in(g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS)); });
  return folder;
}

// Keyed SipHash with `c` rounds for each 8-byte word and `d` rounds at the end. Words are put
// together byte by byte, lowest first, so the result doesn't depend on the machine's byte order.
std::uint64_t siphash(std::uint64_t k0, std::uint64_t k1, std::string_view bytes, int c, int d) {
  std::uint64_t v0 = k0 ^ 0x736f6d6570736575ULL, v1 = k1 ^ 0x646f72616e646f6dULL;
  std::uint64_t v2 = k0 ^ 0x6c7967656e657261ULL, v3 = k1 ^ 0x7465646279746573ULL;
  auto round = [&] {
    v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
    v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
  };
  auto word = [&](std::size_t at, std::size_t count) {
    std::uint64_t m = 0;
    for (std::size_t i = 0; i < count; ++i) m |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return m;
  };
  const std::size_t whole = bytes.size() / 8 * 8;
  for (std::size_t at = 0; at < whole; at += 8) {
    const std::uint64_t m = word(at, 8);
    v3 ^= m;
    for (int i = 0; i < c; ++i) round();
    v0 ^= m;
  }
  // The last word holds the 0 to 7 bytes left over, with the low 8 bits of the length in its top
  // byte. For the 28 bytes that new_card_id passes, three full words come first, and this one
  // carries 4 bytes and the number 28.
  const std::uint64_t last = word(whole, bytes.size() - whole) | (static_cast<std::uint64_t>(bytes.size()) << 56);
  v3 ^= last;
  for (int i = 0; i < c; ++i) round();
  v0 ^= last;
  v2 ^= 0xff;
  for (int i = 0; i < d; ++i) round();
  return v0 ^ v1 ^ v2 ^ v3;
}

// Writes the digest in base 36, lowest digit first, as 8 characters. The first is folded into the
// 26 letters so that an id never starts with a digit. For 63, 63 % 36 is 27, which folds to "b";
// the rest is 1, so the id is "b1000000".
std::string card_id_from_digest(std::uint64_t digest) {
  std::string id;
  id += "abcdefghijklmnopqrstuvwxyz"[(digest % 36) % 26];
  std::uint64_t rest = digest / 36;
  for (int k = 1; k <= 7; ++k) {
    id += kDigits[rest % 36];
    rest /= 36;
  }
  return id;
}

// Hashes the time, a counter and the process id under a key that belongs to the thread. The
// counter is shared by all threads, so two ids made at the same clock reading still hash different
// input.
std::string new_card_id() {
  struct Keys {
    bool drawn = false;
    std::uint64_t k0 = 0, k1 = 0;
  };
  thread_local Keys keys;
  static std::atomic<std::uint64_t> counter{0};
  if (!keys.drawn) {
    std::uint64_t pair[2] = {0, 0};
    auto* at = reinterpret_cast<unsigned char*>(pair);
    std::size_t got = 0;
    // getrandom may return fewer bytes than asked or be interrupted by a signal, so the loop goes
    // on from `got`.
    while (got < sizeof pair) {
      const ssize_t n = ::getrandom(at + got, sizeof pair - got, 0);
      if (n > 0) got += static_cast<std::size_t>(n);
      else if (errno != EINTR) break;
    }
    keys = {true, pair[0], pair[1]};
  } else {
    // The key is drawn once per thread; each later call steps it instead of asking the system
    // again.
    ++keys.k0;
  }
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = since.count() < 0 ? 0 : static_cast<unsigned __int128>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
  std::string input;
  // Appends `size` bytes, lowest first, which gives each value a fixed width. The input is 16 + 8
  // + 4 = 28 bytes every time.
  auto put = [&](unsigned __int128 value, int size) {
    for (int i = 0; i < size; ++i) input += static_cast<char>(static_cast<unsigned char>(value >> (8 * i)));
  };
  put(nanos, 16);
  put(counter.fetch_add(1), 8);
  put(static_cast<std::uint32_t>(::getpid()), 4);
  return card_id_from_digest(siphash(keys.k0, keys.k1, input, 1, 3));
}

// Times before 1970 are shown as 1970-01-01T00:00:00Z. The fields are zero-padded, so for years of
// four digits the text sorts in time order, which load_space uses to order cards.
std::string utc_timestamp(std::int64_t seconds) {
  if (seconds < 0) seconds = 0;
  const std::int64_t days = seconds / 86400, rest = seconds % 86400;
  // Civil date from the day count: eras of 400 years, years starting in March.
  const std::int64_t z = days + 719468;
  // For day 0, z is 719468: era 4, day 135080 of that era, year 369 of it and day 306 of a year
  // that starts in March. That gives mp 10 and day 1, so month 1, and as January belongs to the
  // next civil year, 369 + 1600 + 1 = 1970.
  const std::int64_t era = z / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  char buffer[96];
  std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", static_cast<long long>(year),
                static_cast<long long>(month), static_cast<long long>(day), static_cast<long long>(rest / 3600),
                static_cast<long long>(rest % 3600 / 60), static_cast<long long>(rest % 60));
  return buffer;
}

std::string now_utc_timestamp() {
  return utc_timestamp(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

std::uint64_t unix_millis() {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// Lowers the text, keeps a to z and 0 to 9, spells out known Latin letters and turns each run of
// other characters into one hyphen. "Crème Brûlée!" becomes "creme-brulee". The result may be
// empty, for instance for text in another script, so callers need a fallback.
std::string slugify(std::string_view text, std::size_t max) {
  std::string slug;
  auto separate = [&] {
    if (!slug.empty() && slug.back() != '-') slug += '-';
  };
  const char* p = text.data();
  const char* end = p + text.size();
  // Stops a little past `max`, so a long note isn't scanned to its end. The extra characters show
  // that the text is too long and has to be cut below.
  while (p < end && slug.size() <= max + 16) {
    const gunichar c = g_utf8_get_char_validated(p, end - p);
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
      separate();
      ++p;
      continue;
    }
    const char* next = g_utf8_next_char(p);
    gchar* lower = g_utf8_strdown(p, next - p);
    for (const gchar* q = lower; *q != '\0'; q = g_utf8_next_char(q)) {
      const gunichar l = g_utf8_get_char(q);
      if ((l >= 'a' && l <= 'z') || (l >= '0' && l <= '9')) slug += static_cast<char>(l);
      else if (auto as = transliterate(l)) slug += *as;
      else separate();
    }
    g_free(lower);
    p = next;
  }
  slug = strip_hyphens(std::move(slug));
  if (slug.size() > max) {
    // Cuts at the last hyphen before `max` unless that loses more than half. With a `max` of 10,
    // "hello-brave-world" has its hyphen at 5 and becomes "hello"; "ab-cdefghijklm" has it at 2,
    // so it is cut inside the word to "ab-cdefghi".
    const auto hyphen = slug.rfind('-', max == 0 ? 0 : max - 1);
    if (hyphen != std::string::npos && hyphen >= max / 2 && hyphen < max) slug.resize(hyphen);
    else slug.resize(max);
    slug = strip_hyphens(std::move(slug));
  }
  return slug;
}

// Gives the lower-case extension without its dot. "Photo.JPG" gives "jpg" and "archive.tar.gz"
// gives "gz". An ending that is empty, longer than 8 characters or not plain ASCII letters and
// digits gives nothing, and the name then counts as having no extension.
std::optional<std::string> file_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos) return std::nullopt;
  std::string ext(name.substr(dot + 1));
  if (ext.empty() || ext.size() > 8) return std::nullopt;
  for (char& c : ext) {
    if (!g_ascii_isalnum(c)) return std::nullopt;
    c = g_ascii_tolower(c);
  }
  return ext;
}

CardKind kind_for_extension(std::string_view name) {
  const auto ext = file_extension(name);
  if (!ext) return CardKind::file;
  if (*ext == "pdf") return CardKind::pdf;
  static const std::set<std::string> images = {"png", "jpg",  "jpeg", "gif",  "svg",  "bmp",
                                               "tif", "tiff", "webp", "heic", "heif", "avif"};
  return images.contains(*ext) ? CardKind::image : CardKind::file;
}

// Both kinds of slash are cut, so a path from another system leaves only its last part. With the
// id "k1", "C:\pics\My Photo.PNG" gives "k1-my-photo.png", and ".png", whose stem is empty, gives
// "k1-file.png".
std::string attachment_file_name(std::string_view id, std::string_view name) {
  if (const auto cut = name.find_last_of("/\\"); cut != std::string_view::npos) name.remove_prefix(cut + 1);
  const auto ext = file_extension(name);
  const std::string_view stem = ext ? name.substr(0, name.size() - ext->size() - 1) : name;
  std::string slug = slugify(stem, 40);
  if (slug.empty()) slug = "file";
  std::string out = std::string(id) + "-" + slug;
  if (ext) out += "." + *ext;
  return out;
}

// Page texts end in ".md" too, so they are excluded by name or load_space would read them as
// cards. The view of length 3 is needed to include the zero byte, at which a plain C string would
// end.
bool is_card_file_name(std::string_view name) {
  return name.ends_with(".md") && !name.ends_with(".page.md") && name.size() > 3 && !name.starts_with('.') &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

std::string page_file_name(std::string_view name) { return without_md(name) + ".page.md"; }

// Accepts one plain name directly in "files/". Refusing a leading dot rules out ".." as well as
// hidden files, and stays_inside then covers links on disk. The file needn't exist, so the same
// check serves reading and writing.
Result<fs::path> resolve_attachment_path(const fs::path& cards_folder, std::string_view rel) {
  if (!rel.starts_with("files/")) return Error{std::string(rel) + " isn't inside research/files."};
  const std::string_view name = rel.substr(6);
  if (name.empty() || name.starts_with('.') || name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos)
    return Error{std::string(rel) + " isn't a file in research/files."};
  const fs::path path = cards_folder / "files" / fs::path(std::string(name));
  if (!stays_inside(cards_folder, path)) return Error{std::string(rel) + " isn't a file in research/files."};
  return path;
}

// `written` runs before the file is replaced, so a watcher can know of the change before it shows
// on disk. It has therefore also been told of a write that then fails.
Result<Unit> write_file_atomically(const fs::path& path, std::string_view bytes, const WrittenFileCallback& written) {
  if (!path.has_parent_path()) return Error{"missing folder"};
  if (!path.has_filename()) return Error{"missing file name"};
  if (auto made = make_parent(path); !made) return made.error();
  if (written) written(path, bytes);
  if (auto replaced = replace_file_bytes(path, bytes); !replaced) return Error{os_error_text(replaced.error())};
  return Unit{};
}

namespace {

// Makes the files' folders, each once (thousands of files mostly share one), and tells
// `written` of every file.
Result<Unit> prepare_files(const std::vector<FileReplacement>& files, const WrittenFileCallback& written) {
  std::set<fs::path> folders;
  for (const auto& file : files) {
    // The names and folders of all files are dealt with before the first call of `written`, so if
    // one of them fails, the callback hears of none.
    if (!file.target.has_filename()) return Error{"missing file name"};
    if (folders.contains(file.target.parent_path())) continue;
    if (auto made = make_parent(file.target); !made) return made.error();
    folders.insert(file.target.parent_path());
  }
  if (written)
    for (const auto& file : files) written(file.target, file.bytes);
  return Unit{};
}

}  // namespace

// Success means that the folders exist and the files were handed to the queue. What becomes of the
// writes themselves isn't part of this result.
Result<Unit> queue_files_atomically(ReplaceQueue& queue, std::vector<FileReplacement> files,
                                    const WrittenFileCallback& written) {
  if (auto prepared = prepare_files(files, written); !prepared) return prepared;
  queue.add(std::move(files));
  return Unit{};
}

Result<Unit> write_files_atomically(const std::vector<FileReplacement>& files, const WrittenFileCallback& written) {
  if (auto prepared = prepare_files(files, written); !prepared) return prepared;
  if (auto replaced = replace_files_bytes(files); !replaced) return Error{os_error_text(replaced.error().error)};
  return Unit{};
}

// Bytes that aren't valid UTF-8 are replaced while reading, so the text may differ from the file,
// but callers can treat it as UTF-8.
Result<std::string> read_file_limited(const fs::path& path) {
  // A card or page text that is a link could show any file of the user's as the card's.
  auto bytes = read_regular_file(path, kCardReadLimit, FileLinks::refuse);
  if (!bytes) {
    const auto& refusal = bytes.error();
    if (refusal.kind == FileReadRefusal::Kind::too_large) return Error{"the file is larger than 4 MB"};
    if (refusal.kind == FileReadRefusal::Kind::not_regular) return Error{os_error_text(EINVAL)};
    return Error{os_error_text(refusal.error)};
  }
  return to_utf8_lossy(*bytes);
}

std::string shown_name(const ResearchSpace& space, std::string_view name) {
  return space.is_library ? std::string(name) : "research/" + std::string(name);
}

namespace {
constexpr std::size_t kReadInParallelFrom = 256;
constexpr unsigned kReadingThreads = 4;
}  // namespace

// A missing folder is an empty board, not an error. A card that can't be read or parsed becomes an
// entry in `problems` and the others still load; only a folder that can't be listed fails the
// whole call.
Result<ResearchBoard> load_space(const ResearchSpace& space) {
  ResearchBoard board;
  if (!is_folder(space.cards_folder)) return board;
  std::vector<std::string> names;
  {
    std::error_code code;
    fs::directory_iterator it(space.cards_folder, code);
    if (code) return system_error(code);
    for (; it != fs::directory_iterator(); it.increment(code)) {
      if (code) break;
      std::error_code type_code;
      // is_regular_file follows links, so a link to a file passes it and needs the second test.
      if (!it->is_regular_file(type_code) || it->is_symlink(type_code)) continue;
      std::string name = to_utf8_lossy(it->path().filename().native());
      if (is_card_file_name(name)) names.push_back(std::move(name));
    }
  }
  // Directory order is arbitrary. Sorting by name settles which of two cards with the same id is
  // kept: the first name wins and the other is reported below.
  std::sort(names.begin(), names.end());
  // One slot per name, made before the threads start. Each thread fills only the slots of its own
  // indexes, so the vector needs no lock, and the results stay in name order.
  std::vector<std::optional<Result<CardView>>> read(names.size());
  // Thousands of cards are read and parsed by a few threads.
  for_each_index_on_threads(names.size(), names.size() >= kReadInParallelFrom ? kReadingThreads : 1,
                            [&](std::size_t i) { read[i].emplace(read_card(space.cards_folder, names[i])); });
  std::set<std::string> seen;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string& name = names[i];
    auto& view = *read[i];
    if (!view) {
      board.problems.push_back({shown_name(space, name), view.error().message});
      continue;
    }
    if (!seen.insert(view->card.id).second) {
      board.problems.push_back({shown_name(space, name), "another card already uses the id " + view->card.id});
      continue;
    }
    board.cards.push_back(std::move(*view));
  }
  // Oldest first; cards created in the same second are ordered by file name.
  std::stable_sort(board.cards.begin(), board.cards.end(), [](const CardView& a, const CardView& b) {
    return std::tie(a.card.created, a.path) < std::tie(b.card.created, b.path);
  });
  auto layout = read_layout(space.cards_folder);
  if (layout) board.layout = std::move(*layout);
  else board.problems.push_back({shown_name(space, "layout.json"), layout.error().message});
  board.exists = true;
  return board;
}

Result<CardView> read_card(const fs::path& cards_folder, const std::string& name) {
  if (!is_card_file_name(name)) return not_a_card(name);
  auto text = read_file_limited(cards_folder / name);
  if (!text) return text.error();
  auto card = parse_card_file(*text);
  if (!card) return card.error();
  return card_view_for(cards_folder, name, std::move(*card));
}

// Adds what the card's text can't tell: whether a page text lies beside it and how large its
// attachment is. An attachment path that is refused or leads nowhere just leaves the size unset,
// so the card can still be shown.
CardView card_view_for(const fs::path& cards_folder, const std::string& name, Card card) {
  CardView view;
  view.path = name;
  if (const std::string page = page_file_name(name); exists_following(cards_folder / page)) view.page = page;
  if (card.file) {
    if (auto path = resolve_attachment_path(cards_folder, *card.file)) {
      struct stat info {};
      if (::stat(path->c_str(), &info) == 0) view.file_size = static_cast<std::uint64_t>(info.st_size);
    }
  }
  view.card = std::move(card);
  return view;
}

Card card_from_draft(const Draft& draft) {
  Card card;
  card.id = new_card_id();
  card.created = now_utc_timestamp();
  card.title = trimmed_text(draft.title);
  card.url = trimmed_text(draft.url);
  card.site = trimmed_text(draft.site);
  card.quote = trimmed_text(draft.quote);
  card.note = draft.note ? std::string(trim_whitespace(*draft.note)) : std::string();
  // A kind given in the draft wins. Otherwise an address makes a link, even when there is a quote
  // too, then a quote makes a quote, and what remains is a note.
  card.kind = draft.kind ? *draft.kind : card.url ? CardKind::link : card.quote ? CardKind::quote : CardKind::note;
  return card;
}

// The kind follows from the file's extension and replaces any kind in the draft. Without a title,
// the file name supplies one: "/tmp/Report 2024.pdf" gives "Report 2024", and ".png", which has no
// stem, keeps its whole name.
Card card_from_import(const Draft& draft, std::string_view file_name) {
  Draft with_kind = draft;
  with_kind.kind = kind_for_extension(file_name);
  Card card = card_from_draft(with_kind);
  if (card.title) return card;
  std::string_view last = file_name;
  if (const auto cut = last.find_last_of("/\\"); cut != std::string_view::npos) last.remove_prefix(cut + 1);
  const std::string_view whole = trim_whitespace(last);
  std::string_view stem = whole;
  if (const auto ext = file_extension(whole)) stem = trim_whitespace(whole.substr(0, whole.size() - ext->size() - 1));
  if (!stem.empty()) card.title = std::string(stem);
  else if (!whole.empty()) card.title = std::string(whole);
  return card;
}

Result<CardView> write_new_card(const fs::path& cards_folder, Card card, const WrittenFileCallback& written) {
  // Sources for the readable part of the file name, best first. The first that leaves a slug after
  // slugify is used, and the card's kind stands in when none does.
  std::vector<std::string> candidates;
  if (card.title) candidates.push_back(*card.title);
  if (card.url) candidates.push_back(url_slug_text(*card.url));
  if (card.file) {
    std::string_view rest = *card.file;
    if (const auto cut = rest.rfind('/'); cut != std::string_view::npos) rest.remove_prefix(cut + 1);
    // The id is added to the card's name anyway, so it is taken off here: with the id "k1",
    // "files/k1-report.pdf" offers "report" and gives "report-k1.md".
    if (rest.starts_with(card.id + "-")) rest.remove_prefix(card.id.size() + 1);
    if (const auto dot = rest.rfind('.'); dot != std::string_view::npos) rest = rest.substr(0, dot);
    candidates.emplace_back(rest);
  }
  if (card.quote) candidates.push_back(*card.quote);
  candidates.push_back(card.note);
  std::string slug;
  for (const auto& candidate : candidates)
    if (slug = slugify(candidate, 48); !slug.empty()) break;
  if (slug.empty()) slug = std::string(card_kind_text(card.kind));
  std::string name = slug + "-" + card.id + ".md";
  // A dangling link doesn't exist for stat but still occupies the name, hence the second test. The
  // first alternative name ends in "-2".
  for (int n = 2; exists_following(cards_folder / name) || fs::is_symlink(cards_folder / name); ++n)
    name = slug + "-" + card.id + "-" + std::to_string(n) + ".md";
  if (auto put = write_file_atomically(cards_folder / name, write_card_file(card), written); !put) return put.error();
  return card_view_for(cards_folder, name, std::move(card));
}

// Writes the whole card under its present name, so a new title doesn't rename the file. The card
// must still be there; a save after a removal is refused instead of creating it again.
Result<CardView> save_card(const ResearchSpace& space, const std::string& name, Card card,
                           const WrittenFileCallback& written) {
  if (!is_card_file_name(name)) return not_a_card(name);
  if (!exists_following(space.cards_folder / name)) return Error{shown_name(space, name) + " doesn't exist anymore."};
  if (auto put = write_file_atomically(space.cards_folder / name, write_card_file(card), written); !put)
    return put.error();
  return card_view_for(space.cards_folder, name, std::move(card));
}

// Moves the card, its page text and its own attachments into a new folder below
// "research-removed", then takes the card out of the layout. A card that can't be parsed can still
// be removed, but its attachments and layout entry stay, as its id isn't known.
Result<std::string> remove_card(const ResearchSpace& space, const std::string& name) {
  if (!is_card_file_name(name)) return not_a_card(name);
  const fs::path& cards = space.cards_folder;
  if (!exists_following(cards / name)) return Error{shown_name(space, name) + " doesn't exist anymore."};
  auto view = read_card(cards, name);
  std::string stem = name;
  while (stem.ends_with(".md")) stem.resize(stem.size() - 3);
  const std::string token = slugify(stem, 32) + "-" + std::to_string(unix_millis());
  const fs::path folder = space.state_folder / "research-removed" / token;
  std::vector<std::string> files = {name, page_file_name(name)};
  if (view) {
    // Only files that carry this card's id go with it; an attachment named after another card
    // stays where it is.
    const std::string prefix = "files/" + view->card.id + "-";
    // Only attachment paths the store itself would resolve: "files/{id}-x/../../y" must not
    // move a file from outside the space.
    for (const auto* field : {&view->card.file, &view->card.image})
      if (*field && field->value().starts_with(prefix) && resolve_attachment_path(cards, **field) &&
          std::find(files.begin(), files.end(), **field) == files.end())
        files.push_back(**field);
  }
  for (const auto& rel : files) {
    if (!exists_following(cards / rel)) continue;
    if (auto moved = move_file(cards / rel, folder / rel); !moved) return moved.error();
  }
  if (view) {
    if (auto layout = read_layout(cards)) {
      Layout changed = *layout;
      // Groups left without cards go too. The layout is written only if its text changes, so
      // removing a card that was never placed doesn't touch the file.
      changed.cards.erase(view->card.id);
      for (auto& group : changed.groups) std::erase(group.cards, view->card.id);
      std::erase_if(changed.groups, [](const Group& group) { return group.cards.empty(); });
      if (layout_file_text(changed) != layout_file_text(*layout))
        if (auto put = write_layout(cards, changed); !put) return put.error();
    }
  }
  prune_history_folder(space.state_folder / "research-removed");
  return token;
}

Result<std::string> write_attachment(const fs::path& cards_folder, const std::string& name, std::string_view bytes,
                                     const WrittenFileCallback& written) {
  const std::string rel = "files/" + name;
  auto path = resolve_attachment_path(cards_folder, rel);
  if (!path) return path.error();
  if (auto put = write_file_atomically(*path, bytes, written); !put) return put.error();
  return rel;
}

// Copies an attachment for a card with another id, possibly in another space. From "k1" to "m2",
// "files/k1-photo.png" becomes "files/m2-photo.png"; a name without the old id just gets the new
// one in front. A source that is refused or missing gives an empty value, not an error, so the
// caller can go on without the file.
Result<std::optional<std::string>> attach_file(const fs::path& source_cards, const fs::path& destination_cards,
                                               const std::string& rel, const std::string& source_id,
                                               const std::string& destination_id) {
  auto source = resolve_attachment_path(source_cards, rel);
  if (!source || !fs::is_regular_file(*source)) return std::optional<std::string>();
  // The "files/" at the front was checked by resolve_attachment_path, so 6 characters can be
  // skipped.
  std::string_view rest = std::string_view(rel).substr(6);
  if (rest.starts_with(source_id + "-")) rest.remove_prefix(source_id.size() + 1);
  const std::string new_rel = "files/" + destination_id + "-" + std::string(rest);
  auto destination = resolve_attachment_path(destination_cards, new_rel);
  if (!destination) return destination.error();
  if (auto made = make_parent(*destination); !made) return made.error();
  if (auto copied = copy_file_atomically(*source, *destination); !copied) return copied.error();
  return std::optional<std::string>(new_rel);
}

Result<std::string> read_page_text(const fs::path& cards_folder, const std::string& name) {
  if (!is_card_file_name(name)) return not_a_card(name);
  return read_file_limited(cards_folder / page_file_name(name));
}

// The page text is found by the card's file name, not its id: "a-k1.md" has "a-k1.page.md". The
// card file itself isn't required to exist.
Result<std::string> write_page_text(const fs::path& cards_folder, const std::string& name, std::string_view text,
                                    const WrittenFileCallback& written) {
  if (!is_card_file_name(name)) return not_a_card(name);
  const std::string page = page_file_name(name);
  if (auto put = write_file_atomically(cards_folder / page, text, written); !put) return put.error();
  return page;
}

// Lists the fetched files that exist now, the page text and the previews. The card's Markdown and
// its attachment aren't among them, so setting a version aside leaves those in place.
Result<std::vector<std::string>> card_files(const ResearchSpace& space, const std::string& name, const std::string& id) {
  if (!is_card_file_name(name)) return not_a_card(name);
  if (!is_card_id_text(id)) return Error{id + " isn't a card id."};
  std::vector<std::string> out;
  for (auto& rel : companion_names(name, id))
    if (exists_following(space.cards_folder / rel)) out.push_back(std::move(rel));
  return out;
}

// The folder is made even if the card has no fetched files yet. Its token then stands for "nothing
// fetched", and a later swap with it takes the newer files off the card.
Result<std::string> keep_earlier_version(const ResearchSpace& space, const std::string& name, const std::string& id) {
  auto files = card_files(space, name, id);
  if (!files) return files.error();
  const std::string token = id + "-" + std::to_string(unix_millis());
  const fs::path folder = space.state_folder / "research-replaced" / token;
  std::error_code code;
  fs::create_directories(folder, code);
  if (code) return system_error(code);
  for (const auto& rel : *files)
    if (auto moved = move_file(space.cards_folder / rel, folder / rel); !moved) return moved.error();
  prune_history_folder(space.state_folder / "research-replaced");
  return token;
}

// Exchanges the card's fetched files with those kept under `token`. Afterwards the folder of that
// name holds the files just replaced, so a second call with the same token undoes the first. The
// result names the page text, or is empty if the version brought back has none.
Result<std::optional<std::string>> swap_fetched_version(const ResearchSpace& space, const std::string& name,
                                                        const std::string& id, const std::string& token) {
  // The token must begin with this card's id, so one card can't take over a version kept for
  // another.
  if (!is_token_text(token) || !token.starts_with(id + "-")) return Error{"That earlier version can't be brought back."};
  const fs::path history = space.state_folder / "research-replaced";
  const fs::path kept = history / token;
  if (!is_folder(kept)) return Error{"The earlier version isn't there anymore."};
  auto current = card_files(space, name, id);
  if (!current) return current.error();
  std::vector<fs::path> listed;
  if (auto listing = list_files_below(kept, kept, listed); !listing) return listing.error();
  // Only names that belong to this card's fetched files are brought back; anything else found in
  // the kept folder is deleted along with it.
  const auto names = companion_names(name, id);
  std::vector<std::string> kept_files;
  for (const auto& rel : listed) {
    if (!is_valid_utf8(rel.native())) continue;
    std::string text = rel.native();
    std::replace(text.begin(), text.end(), '\\', '/');
    if (std::find(names.begin(), names.end(), text) != names.end()) kept_files.push_back(rel.native());
  }
  // Both sets can have the same relative names, so the current files wait in a third folder while
  // the kept ones move in. It lies beside `kept`, which lets the last step be a plain rename.
  const fs::path work = history / (token + "-swap");
  std::error_code code;
  fs::remove_all(work, code);
  fs::create_directories(work, code);
  if (code) return system_error(code);
  for (const auto& rel : *current)
    if (auto moved = move_file(space.cards_folder / rel, work / rel); !moved) return moved.error();
  for (const auto& rel : kept_files)
    if (auto moved = move_file(kept / rel, space.cards_folder / rel); !moved) return moved.error();
  fs::remove_all(kept, code);
  if (code) return system_error(code);
  fs::rename(work, kept, code);
  if (code) return system_error(code);
  const std::string page = page_file_name(name);
  if (exists_following(space.cards_folder / page)) return std::optional<std::string>(page);
  return std::optional<std::string>();
}

// A rename can't cross file systems, and the state folder may be on another one than the cards.
// The copy takes over then, and the source is removed only once the copy has succeeded, so a
// failed copy leaves it in place. A file already at the destination is overwritten.
Result<Unit> move_file(const fs::path& source, const fs::path& destination) {
  if (auto made = make_parent(destination); !made) return made.error();
  std::error_code code;
  fs::rename(source, destination, code);
  if (!code) return Unit{};
  fs::copy_file(source, destination, fs::copy_options::overwrite_existing, code);
  if (code) return system_error(code);
  fs::remove(source, code);
  if (code) return system_error(code);
  return Unit{};
}

// Collects files at any depth, as paths relative to `root`. Links are skipped, so the walk neither
// leaves the folder nor runs in circles. Failing to open `folder` is an error, but a subfolder
// that can't be opened is just left out.
Result<Unit> list_files_below(const fs::path& root, const fs::path& folder, std::vector<fs::path>& out) {
  std::error_code code;
  fs::directory_iterator it(folder, code);
  if (code) return system_error(code);
  for (; it != fs::directory_iterator(); it.increment(code)) {
    if (code) break;
    std::error_code type_code;
    const auto status = it->symlink_status(type_code);
    if (type_code || fs::is_symlink(status)) continue;
    if (fs::is_directory(status)) {
      (void)list_files_below(root, it->path(), out);
      continue;
    }
    const fs::path relative = it->path().lexically_relative(root);
    out.push_back(relative.empty() || relative.native().starts_with("..") ? it->path() : relative);
  }
  return Unit{};
}

// Removes the oldest entries until `keep` are left. Failures are passed over, so a caller whose
// move has succeeded doesn't report an error because of the tidying.
void prune_history_folder(const fs::path& folder, std::size_t keep) {
  std::error_code code;
  fs::directory_iterator it(folder, code);
  if (code) return;
  std::vector<std::tuple<std::int64_t, long, fs::path>> entries;
  for (; it != fs::directory_iterator(); it.increment(code)) {
    if (code) break;
    struct stat info {};
    // lstat takes the time of the entry itself, so a link is judged by its own age and not by its
    // target's.
    if (::lstat(it->path().c_str(), &info) != 0) continue;
    entries.emplace_back(info.st_mtim.tv_sec, info.st_mtim.tv_nsec, it->path());
  }
  // The sizes are unsigned: without this return, the subtraction below would wrap when there are
  // fewer entries than `keep`.
  if (entries.size() <= keep) return;
  // Tuples compare seconds, then nanoseconds, then path, so the oldest come first. With 12 entries
  // and a `keep` of 10, indexes 0 and 1 are removed.
  std::sort(entries.begin(), entries.end());
  for (std::size_t i = 0; i < entries.size() - keep; ++i) fs::remove_all(std::get<2>(entries[i]), code);
}

}  // namespace vask
