/*
 * Fetches a web page for a research card and stores its text and a preview image beside the card.
 * fetch_page drives the rest: it checks the address, loads the page, turns the bytes into UTF-8,
 * extracts title, text and picture, and writes files only after the network work and the name
 * checks are done. Errors come back as sentences for the user. When an earlier version is being
 * replaced, it is kept first, and a failed write asks for it to be put back.
 */
#include "apps/desktop/native/research/fetch.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <system_error>

#include "core/base/utf8.hpp"
#include "core/research/page.hpp"

namespace vask {
namespace {

constexpr const char* kBrowserAgent =
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) Vask/0.5.1";

// Changes only A to Z, so UTF-8 bytes pass through untouched, the length stays the same and the
// locale plays no part.
std::string ascii_lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return text;
}

std::string trim(const std::string& text) {
  const auto begin = text.find_first_not_of(" \t\n\r\f\v");
  if (begin == std::string::npos) return {};
  return text.substr(begin, text.find_last_not_of(" \t\n\r\f\v") - begin + 1);
}

std::string message_site(const std::string& host) {
  std::string site = host;
  while (site.starts_with("www.")) site.erase(0, 4);
  return site;
}

// "Text/HTML; charset=utf-8" becomes "text/html". A missing header gives "", which fetch_page
// treats as a page.
std::string media_type(const std::string& content_type) {
  return ascii_lower(trim(content_type.substr(0, content_type.find(';'))));
}

// The charset parameter of a Content-Type value, lower-cased; "" when it names none.
std::string charset_parameter(const std::string& content_type) {
  // Starting at the first semicolon skips the media type itself.
  std::size_t at = content_type.find(';');
  while (at != std::string::npos) {
    const auto next = content_type.find(';', at + 1);
    const std::string parameter = trim(content_type.substr(at + 1, next == std::string::npos ? next : next - at - 1));
    const auto equals = parameter.find('=');
    if (equals != std::string::npos && ascii_lower(trim(parameter.substr(0, equals))) == "charset") {
      std::string value = trim(parameter.substr(equals + 1));
      // The size test keeps a lone quote mark from counting as both ends of a quoted value.
      if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
      return ascii_lower(value);
    }
    at = next;
  }
  return {};
}

// Looks for the first "charset=" anywhere in the first 4096 bytes, not just inside a meta tag. The
// lossy conversion copes with a character cut in half at that bound.
std::string sniffed_charset(const std::string& bytes) {
  const std::string head = ascii_lower(to_utf8_lossy(std::string_view(bytes).substr(0, 4096)));
  const auto at = head.find("charset=");
  if (at == std::string::npos) return {};
  // 8 is the length of "charset=". Opening quotes are skipped, then the name runs to the first
  // character that isn't a letter, digit, hyphen or underscore.
  std::size_t i = at + 8;
  while (i < head.size() && (head[i] == '"' || head[i] == '\'')) ++i;
  std::size_t end = i;
  while (end < head.size() && (std::isalnum(static_cast<unsigned char>(head[end])) || head[end] == '-' || head[end] == '_'))
    ++end;
  return head.substr(i, end - i);
}

// Indexed by byte minus 0x80, for bytes 0x80 to 0x9F. Outside that range a byte is its own code
// point.
constexpr std::array<std::uint16_t, 32> kWindows1252 = {
    0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

// Writes each code point as UTF-8. Byte 0xE9 is below 0x800 and becomes 0xC3 0xA9. Three bytes are
// enough for the longest case, because the table holds nothing above 0xFFFF.
std::string from_windows_1252(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size() + bytes.size() / 8);
  for (const char byte : bytes) {
    const auto b = static_cast<unsigned char>(byte);
    std::uint32_t cp = b >= 0x80 && b <= 0x9F ? kWindows1252[b - 0x80] : b;
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

// The id becomes part of the preview's file name, so slashes and dots must not get through. The
// cast matters: std::isalnum is undefined for negative char values.
bool is_card_id(const std::string& id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
  });
}

// A card file named relative to the cards folder, staying inside it.
bool is_card_path(const std::string& path) {
  // The length test refuses a bare ".md", which has no name before the ending.
  if (path.size() <= 3 || !path.ends_with(".md") || path.front() == '/' ||
      path.find('\0') != std::string::npos || path.find('\\') != std::string::npos)
    return false;
  // Tests the path part by part: "a/b.md" passes, while "a//b.md" fails on its empty part and
  // "a/../b.md" on the dots.
  std::size_t start = 0;
  while (start <= path.size()) {
    auto end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const auto part = std::string_view(path).substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    start = end + 1;
  }
  return true;
}

std::optional<std::string> image_extension(const std::string& type, const std::string& url) {
  static const std::array<std::pair<std::string_view, std::string_view>, 6> by_type = {{{"image/png", "png"},
                                                                                        {"image/jpeg", "jpg"},
                                                                                        {"image/jpg", "jpg"},
                                                                                        {"image/gif", "gif"},
                                                                                        {"image/webp", "webp"},
                                                                                        {"image/svg+xml", "svg"}}};
  for (const auto& [name, ext] : by_type)
    if (type == name) return std::string(ext);
  const std::string bare = ascii_lower(url.substr(0, url.find_first_of("?#")));
  const auto dot = bare.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  const std::string ext = bare.substr(dot + 1);
  if (ext == "png" || ext == "gif" || ext == "webp" || ext == "svg") return ext;
  if (ext == "jpg" || ext == "jpeg") return std::string("jpg");
  return std::nullopt;
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

// Surrounding whitespace is accepted, but the refusal quotes the text as it was given. Callers
// take the address to load and the host from the parsed result.
Result<ParsedUrl, std::string> check_web_url(const std::string& text) {
  const std::string refused = text + " isn't a web address Vask can open.";
  const auto parsed = parse_url(trim(text));
  if (!parsed || (parsed->scheme != "http" && parsed->scheme != "https") || parsed->host.empty()) return refused;
  return *parsed;
}

// Shared by page and picture requests, so both follow the same redirect and scheme rules and
// differ only in their time limits.
WebAgentOptions browser_agent(std::chrono::milliseconds whole_call, std::chrono::milliseconds connect,
                              const FetchSettings& settings) {
  WebAgentOptions options;
  options.user_agent = kBrowserAgent;
  options.schemes = "http,https";
  options.max_redirects = 8;
  options.whole_call = whole_call;
  options.connect = connect;
  options.extra_ca_file = settings.extra_ca_file;
  return options;
}

std::string describe_fetch_error(const std::string& site, const WebError& error) {
  switch (error.kind) {
    case WebErrorKind::io:
    case WebErrorKind::connect: return "The connection to " + site + " failed. You might be offline.";
    case WebErrorKind::timed_out: return site + " took too long to answer.";
    case WebErrorKind::resolve: return "Vask couldn't reach " + site + ". You might be offline.";
    case WebErrorKind::redirects: return site + " redirected too many times.";
    case WebErrorKind::other: break;
  }
  return site + " couldn't be loaded: " + error.text + ".";
}

// Takes the last segment that isn't empty, so "/a/b.png/" gives "b.png" and "/" gives nothing.
std::optional<std::string> url_file_name(const std::string& url) {
  const auto parsed = parse_url(url);
  if (!parsed || !parsed->path.starts_with("/")) return std::nullopt;
  std::string segment;
  std::size_t start = 0;
  while (start < parsed->path.size()) {
    auto end = parsed->path.find('/', start);
    if (end == std::string::npos) end = parsed->path.size();
    if (end > start) segment = parsed->path.substr(start, end - start);
    start = end + 1;
  }
  // Decoding comes after the split, so an encoded slash stays inside the name: "a%2Fb" is one
  // segment and reads "a/b". The result serves as a title, not as a path.
  std::string bytes;
  for (std::size_t i = 0; i < segment.size(); ++i) {
    if (segment[i] == '%' && i + 2 < segment.size() + 0 && hex_value(segment[i + 1]) >= 0 &&
        hex_value(segment[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_value(segment[i + 1]) * 16 + hex_value(segment[i + 2]));
      i += 2;
    } else {
      bytes += segment[i];
    }
  }
  if (bytes.empty()) return std::nullopt;
  return to_utf8_lossy(bytes);
}

// The header's charset comes before one found in the page, but neither is consulted when the bytes
// are already valid UTF-8: a page wrongly labelled latin1 stays intact. Otherwise a western label
// selects the Windows-1252 table, and any other label gets replacement characters.
std::string decode_page(std::string bytes, const std::string& content_type) {
  std::string label = charset_parameter(content_type);
  if (label.empty()) label = sniffed_charset(bytes);
  static const std::array<std::string_view, 7> western = {"ascii",      "us-ascii", "latin1",      "latin-1",
                                                          "iso-8859-1", "cp1252",   "windows-1252"};
  const bool valid = is_valid_utf8(bytes);
  if (valid) return bytes;
  if (std::find(western.begin(), western.end(), label) != western.end()) return from_windows_1252(bytes);
  return to_utf8_lossy(bytes);
}

// Gives nothing on any failure, and fetch_page then carries on without a preview.
std::optional<PreviewImage> download_image(const std::string& url, const FetchSettings& settings) {
  const auto& limits = settings.limits;
  const auto answer = web_get(browser_agent(limits.image_call, limits.connect, settings), url,
                              {"Accept: image/png,image/jpeg,image/webp,image/gif,image/svg+xml;q=0.8"},
                              [&](const WebHead& head) -> std::uint64_t {
                                if (head.status != 200 || (head.content_length && *head.content_length > limits.image_body))
                                  return 0;
                                // One byte over the limit is allowed, so the size check below can
                                // tell a body that is too large from one exactly at the limit.
                                return limits.image_body + 1;
                              });
  if (!answer.ok()) return std::nullopt;
  const auto& head = answer->head;
  // Repeats the test made on the head, because returning 0 there doesn't make the call fail. The
  // body's size is checked as well, since the length header may be missing.
  if (head.status != 200 || (head.content_length && *head.content_length > limits.image_body)) return std::nullopt;
  auto extension = image_extension(media_type(head.content_type), url);
  if (!extension || answer->body.empty() || answer->body.size() > limits.image_body) return std::nullopt;
  return PreviewImage{answer->body, *extension};
}

// Absent values are written as null, so the keys are present in every answer, in the order set
// here.
std::string result_json(const FetchResult& result) {
  auto optional = [](const std::optional<std::string>& value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
  };
  nlohmann::ordered_json out;
  out["url"] = result.url;
  out["title"] = optional(result.title);
  out["description"] = optional(result.description);
  out["site"] = optional(result.site);
  out["image"] = optional(result.image);
  out["page"] = optional(result.page);
  out["fetched"] = result.fetched;
  out["replaced"] = optional(result.replaced);
  return out.dump();
}

Result<FetchResult, std::string> fetch_page(const FetchCardFiles& files, const std::string& space_path,
                                            const std::string& url, const std::string& card_id,
                                            const std::string& card_path, bool replace,
                                            const FetchSettings& settings) {
  auto space = resolve_research_space(space_path);
  if (!space.ok()) return space.error();
  FetchResult result;
  result.fetched = files.now();
  // Taken from the same reading of the clock as fetched, so the date in the page text can't differ
  // from it.
  const std::string date = result.fetched.substr(0, 10);
  auto checked = check_web_url(url);
  if (!checked.ok()) return checked.error();
  const std::string site = message_site(checked->host);

  const auto& limits = settings.limits;
  bool is_page = false;
  auto answer = web_get(browser_agent(limits.page_call, limits.connect, settings), checked->text,
                        {"Accept: text/html,application/xhtml+xml;q=0.9,*/*;q=0.5", "Accept-Language: en;q=0.9,*;q=0.5"},
                        [&](const WebHead& head) -> std::uint64_t {
                          const std::string type = media_type(head.content_type);
                          // A missing type counts as a page. Pictures, other files and error
                          // answers ask for no body, because only their head is used.
                          is_page = type.empty() || type.find("html") != std::string::npos || type.starts_with("text/");
                          return head.status < 400 && is_page ? limits.page_body : 0;
                        });
  if (!answer.ok()) {
    // A failure after the head arrived is a failed read of the body.
    return describe_fetch_error(site, answer.error());
  }
  const long status = answer->head.status;
  // The particular statuses must come before the general test for 400 and above, which would catch
  // them too.
  if (status == 401 || status == 403) return site + " didn't allow Vask to load this page.";
  if (status == 404 || status == 410) return site + " says this page doesn't exist.";
  if (status == 429) return site + " asked Vask to slow down. Try again later.";
  if (status >= 400) return site + " answered with an error (" + std::to_string(status) + ").";

  // After redirects the final address counts: it is stored, and titles, sites and page extraction
  // work from it.
  result.url = answer->head.final_url.empty() ? checked->text : answer->head.final_url;
  const std::string type = media_type(answer->head.content_type);
  std::optional<PreviewImage> preview;
  std::optional<std::string> page_text;
  // The address is itself a picture. Its body wasn't asked for above, so it is requested again
  // under the picture limits.
  if (type.starts_with("image/")) {
    result.title = url_file_name(result.url);
    result.site = site_from_url(result.url);
    preview = download_image(result.url, settings);
  } else if (type.empty() || type.find("html") != std::string::npos || type.starts_with("text/")) {
    // Moves the body out of the answer; only the head may be used after this.
    const std::string text = decode_page(std::move(answer->body), answer->head.content_type);
    const auto capture = extract_page(text, result.url);
    page_text = build_page_text(capture, result.url, date);
    result.title = capture.title;
    result.description = capture.description;
    result.site = capture.site;
    if (capture.image) preview = download_image(*capture.image, settings);
  } else {
    // Other files, a PDF for example, give just a name and a site, and the fetch still succeeds.
    result.title = url_file_name(result.url);
    result.site = site_from_url(result.url);
  }

  // Both names must pass before the first file is touched, since the writes below build on them.
  if (!is_card_id(card_id)) return card_id + " isn't a card id.";
  if (!is_card_path(card_path)) return card_path + " isn't a card file in research/.";
  std::optional<std::string> token;
  if (replace) {
    // Must come before any write. If it fails, the fetch ends with the card's files untouched.
    auto kept = files.keep_earlier_version(*space, card_path, card_id);
    if (!kept.ok()) return "Couldn't keep the earlier version: " + kept.error().message;
    token = *kept;
    result.replaced = token;
  }
  // Without a token nothing was kept, so there is nothing to swap. The caller gets the reason for
  // the failed write, whatever the swap reports.
  auto put_back = [&](const std::string& failure) -> Result<FetchResult, std::string> {
    if (token) (void)files.swap_fetched_version(*space, card_path, card_id, *token);
    return failure;
  };
  if (preview) {
    const std::string name = card_id + "-preview." + preview->extension;
    // Written before the other previews go, so a failed write leaves the earlier one.
    auto written = files.write_attachment(space->cards_folder, name, preview->bytes);
    if (!written.ok()) return put_back(written.error().message);
    // Keeps one preview per card: after a jpg is written, an earlier png, gif, webp or svg goes.
    // Most of these files don't exist, so the removal's error is ignored.
    for (const char* ext : {"png", "jpg", "gif", "webp", "svg"}) {
      if (ext == preview->extension) continue;
      std::error_code ignored;
      std::filesystem::remove(space->cards_folder / "files" / (card_id + "-preview." + ext), ignored);
    }
    result.image = *written;
  }
  if (page_text) {
    // Comes after the preview, and a failure here also goes through put_back.
    auto written = files.write_page_text(space->cards_folder, card_path, *page_text);
    if (!written.ok()) return put_back(written.error().message);
    result.page = *written;
  }
  return result;
}

}  // namespace vask
