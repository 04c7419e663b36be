/*
 * Turns a DOI, an arXiv id or a card's web link into a bibliography record by asking the services
 * over HTTPS. The id is checked before it goes into a URL, one bounded GET reads the reply, and
 * failures become sentences for the user. The two commands use the DOI and Atom look-ups directly.
 * ReferenceLookup starts from a link instead: for arXiv papers it tries the DOI resolver first and
 * builds an entry from the Atom record if that fails. It is also the one part that keeps state
 * between calls, in its map of answers.
 */
#include "apps/desktop/native/research/references.hpp"

#include <cstdlib>
#include <iostream>

#include "apps/desktop/native/ipc/context.hpp"
#include "core/base/utf8.hpp"
#include "core/http/url.hpp"

namespace vask {
namespace {

// This is 2 MiB. lookup_get lets one byte more through, so a body of exactly this size passes and
// a longer one can be told apart from it.
constexpr std::uint64_t kAnswerLimit = 2097152;

// The code points of UTF-8 text (invalid bytes as U+FFFD), with their byte offsets.
template <class F>
void for_each_code_point(const std::string& text, F&& f) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length: 0x41 is 1, 0xC3 is 2, 0xE2 is 3, 0xF0 is 4, and a stray
    // continuation byte such as 0x80 gives 0. The whole sequence must fit in the text before its
    // other bytes are read.
    std::size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    char32_t cp = n == 1 ? c : n == 2 ? (c & 0x1F) : n == 3 ? (c & 0x0F) : (c & 0x07);
    bool valid = n > 0 && i + n <= text.size();
    for (std::size_t k = 1; valid && k < n; ++k) {
      const auto t = static_cast<unsigned char>(text[i + k]);
      valid = (t & 0xC0) == 0x80;
      // Each continuation byte adds six bits. For C3 A9 the lead leaves 0x03, and (0x03 << 6) |
      // 0x29 gives 0xE9.
      cp = (cp << 6) | (t & 0x3F);
    }
    if (!valid) {
      // A bad sequence is reported as one byte and the scan moves on by one, so the following byte
      // can still start a character of its own.
      f(U'\uFFFD', i, std::size_t{1});
      ++i;
      continue;
    }
    f(cp, i, n);
    i += n;
  }
}

bool is_unicode_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string trim_unicode(const std::string& text) {
  // Starting with begin past end means that text made only of spaces gives an empty string.
  // Otherwise begin stays at the first visible character and end moves to just after the latest
  // one; for "  ab " they are 2 and 4.
  std::size_t begin = text.size(), end = 0;
  for_each_code_point(text, [&](char32_t c, std::size_t at, std::size_t n) {
    if (is_unicode_space(c)) return;
    begin = std::min(begin, at);
    end = at + n;
  });
  return begin >= end ? std::string() : text.substr(begin, end - begin);
}

std::string collapse_unicode_space(const std::string& text) {
  // A word is added once a space or the end follows it, with a separator only if out already holds
  // something. So " a  b " becomes "a b".
  std::string out, word;
  for_each_code_point(text, [&](char32_t c, std::size_t at, std::size_t n) {
    if (is_unicode_space(c)) {
      if (!word.empty()) out += (out.empty() ? "" : " ") + word;
      word.clear();
    } else {
      word.append(text, at, n);
    }
  });
  if (!word.empty()) out += (out.empty() ? "" : " ") + word;
  return out;
}

bool is_arxiv_id(const std::string& id) {
  // lookup_arxiv_atom puts the id into its query unescaped, so this set must not gain characters
  // such as '&' or '#' unless they are encoded there.
  return !id.empty() && id.size() <= 39 && std::all_of(id.begin(), id.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '/';
  });
}

std::string host_of(const std::string& base) {
  const auto parsed = parse_url(base);
  return parsed ? parsed->host : base;
}

// One GET of a look-up with its answer read as UTF-8 text up to the limit.
Result<std::pair<long, std::string>, WebError> lookup_get(const ReferenceServices& services, const std::string& url,
                                                           const std::vector<std::string>& headers) {
  // Only a 200 has its body read. For other statuses the limit is 0, since the callers word those
  // from the status alone.
  auto answer = web_get(reference_agent(services), url, headers,
                        [](const WebHead& head) -> std::uint64_t { return head.status == 200 ? kAnswerLimit + 1 : 0; });
  if (!answer.ok()) return answer.error();
  if (answer->body.size() > kAnswerLimit) return WebError{WebErrorKind::other, "the answer is larger than 2 MB"};
  if (!is_valid_utf8(answer->body)) return WebError{WebErrorKind::other, "the answer isn't UTF-8 text"};
  return std::make_pair(answer->head.status, std::move(answer->body));
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

ReferenceServices ReferenceServices::from_environment(bool automation) {
  ReferenceServices services;
  // Unset and empty variables both keep the public default. The slashes at the end of a base are
  // removed below because the look-ups add their own.
  if (const char* doi = std::getenv("VASK_DOI_BASE"); doi && *doi) services.doi_base = doi;
  if (const char* arxiv = std::getenv("VASK_ARXIV_BASE"); arxiv && *arxiv) services.arxiv_base = arxiv;
  while (services.doi_base.ends_with('/')) services.doi_base.pop_back();
  while (services.arxiv_base.ends_with('/')) services.arxiv_base.pop_back();
  const char* ca = std::getenv("VASK_CA_FILE");
  if (ca && *ca) {
    if (automation)
      services.extra_ca_file = std::filesystem::path(ca);
    else
      std::cerr << "VASK_CA_FILE is ignored: it is honoured only with --automation\n";
  }
  return services;
}

std::string ReferenceServices::doi_service_name() const { return host_of(doi_base); }

bool is_doi(const std::string& text) {
  if (text.size() < 3 || !text.starts_with("10.") || text.find('/') == std::string::npos || text.size() > 299)
    return false;
  bool ok = true;
  for_each_code_point(text, [&](char32_t c, std::size_t, std::size_t) {
    if (is_unicode_space(c) || c <= 0x1F || (c >= 0x7F && c <= 0x9F)) ok = false;
  });
  return ok;
}

std::string percent_encode_doi_char(char32_t c) {
  // The slash is kept, so 10.1000/abc stays readable as a path. Testing c < 0x80 first keeps
  // values out of std::isalnum that it isn't defined for.
  if (c < 0x80 && (std::isalnum(static_cast<int>(c)) || std::string_view("()-./:;_~").find(static_cast<char>(c)) != std::string_view::npos))
    return std::string(1, static_cast<char>(c));
  std::string out;
  static const char* digits = "0123456789ABCDEF";
  std::string encoded;
  append_utf8(encoded, c);
  // Other characters are escaped byte by byte in their UTF-8 form: '<' becomes %3C and U+00E9
  // becomes %C3%A9.
  for (const char byte : encoded) {
    const auto b = static_cast<unsigned char>(byte);
    out += '%';
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

WebAgentOptions reference_agent(const ReferenceServices& services) {
  WebAgentOptions options;
  options.user_agent = "Vask/0.5.1";
  options.schemes = "https";
  // A DOI resolver answers with a redirect to where the record is served, so the BibTeX look-up
  // depends on redirects being followed.
  options.max_redirects = 8;
  options.whole_call = std::chrono::milliseconds(20000);
  options.extra_ca_file = services.extra_ca_file;
  return options;
}

std::string describe_lookup_error(const std::string& service, const WebError& error) {
  std::string detail;
  // Three kinds have fixed wording and the rest use the error's own text. Full stops and line
  // breaks at its end are then cut, because the sentence below adds its own full stop.
  switch (error.kind) {
    case WebErrorKind::timed_out: detail = "the connection timed out"; break;
    case WebErrorKind::resolve: detail = service + " couldn't be reached"; break;
    case WebErrorKind::connect: detail = "the connection to " + service + " failed"; break;
    default: detail = error.text; break;
  }
  while (!detail.empty() && (detail.back() == '\n' || detail.back() == '.')) detail.pop_back();
  return "Vask couldn't look this up: " + detail + ". Check your connection and try again.";
}

Result<std::string> lookup_doi_bibtex(const ReferenceServices& services, const std::string& doi) {
  if (!is_doi(doi))
    return Result<std::string>::failure(doi + " doesn't look like a DOI. A DOI starts with 10. and contains a slash.");
  std::string url = services.doi_base + "/";
  for_each_code_point(doi, [&](char32_t c, std::size_t, std::size_t) { url += percent_encode_doi_char(c); });
  const std::string host = services.doi_service_name();
  auto answer = lookup_get(services, url, {"Accept: application/x-bibtex; charset=utf-8"});
  if (!answer.ok()) return Result<std::string>::failure(describe_lookup_error(host, answer.error()));
  const auto& [status, body] = *answer;
  if (status == 200) {
    // The trimmed text is only for the test; the body is returned as received. A 200 that doesn't
    // begin with '@', such as a web page, counts as no entry.
    const std::string rest = trim_unicode(body);
    if (rest.starts_with("@")) return body;
    return Result<std::string>::failure(host + " didn't return a BibTeX entry for " + doi + ".");
  }
  if (status == 404) return Result<std::string>::failure("No record was found for the DOI " + doi + ".");
  if (status == 406)
    return Result<std::string>::failure("The publisher of " + doi + " doesn't offer a BibTeX entry. Add the reference by hand.");
  return Result<std::string>::failure(host + " answered with status " + std::to_string(status) + ". Try again in a moment.");
}

Result<std::string> lookup_arxiv_atom(const ReferenceServices& services, const std::string& id) {
  if (!is_arxiv_id(id))
    return Result<std::string>::failure(id + " doesn't look like an arXiv id, for example 2301.01234.");
  auto answer = lookup_get(services, services.arxiv_base + "/api/query?id_list=" + id + "&max_results=1", {});
  if (!answer.ok()) return Result<std::string>::failure(describe_lookup_error("arXiv", answer.error()));
  // The Atom text goes back without a check that it holds a record. arxiv_misc_entry makes that
  // check when a link is looked up.
  if (answer->first == 200) return answer->second;
  return Result<std::string>::failure("arXiv answered with status " + std::to_string(answer->first) +
                                      ". Try again in a moment.");
}

std::optional<std::string> text_between(const std::string& text, const std::string& open, const std::string& close) {
  const auto start = text.find(open);
  if (start == std::string::npos) return std::nullopt;
  const auto from = start + open.size();
  const auto end = text.find(close, from);
  if (end == std::string::npos) return std::nullopt;
  return text.substr(from, end - from);
}

std::optional<std::string> element_text(const std::string& text, const std::string& name) {
  // The tag is matched without its closing bracket, so a title tag with attributes is found too.
  const auto open = text.find("<" + name);
  if (open == std::string::npos) return std::nullopt;
  const auto gt = text.find('>', open);
  if (gt == std::string::npos) return std::nullopt;
  const auto close = text.find("</" + name + ">", open);
  if (close == std::string::npos || close < gt + 1) return std::nullopt;
  return text.substr(gt + 1, close - gt - 1);
}

std::string decode_xml_entities(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out += text[i];
      continue;
    }
    const auto semicolon = text.find(';', i + 1);
    std::optional<std::string> replacement;
    // The semicolon may be at most 10 characters after the '&'. That leaves room for the longest
    // valid code point in hex, and a lone '&' in prose doesn't pair up with a distant semicolon.
    if (semicolon != std::string::npos && semicolon - i <= 10) {
      const std::string name = text.substr(i + 1, semicolon - i - 1);
      if (name == "lt") replacement = "<";
      else if (name == "gt") replacement = ">";
      else if (name == "amp") replacement = "&";
      else if (name == "quot") replacement = "\"";
      else if (name == "apos") replacement = "'";
      else if (name.size() > 1 && name[0] == '#') {
        const bool hex = name[1] == 'x';
        const std::string digits = name.substr(hex ? 2 : 1);
        std::uint32_t value = 0;
        bool ok = !digits.empty();
        // The value is capped at 0x110000 on each step, one above the last code point, so a long
        // run of digits can't wrap round to a valid number.
        for (const char c : digits) {
          const int d = hex ? hex_digit(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
          if (d < 0) ok = false;
          else value = std::min<std::uint32_t>(value * (hex ? 16 : 10) + static_cast<std::uint32_t>(d), 0x110000);
        }
        if (ok && value <= 0x10FFFF && !(value >= 0xD800 && value <= 0xDFFF)) {
          replacement = std::string();
          append_utf8(*replacement, value);
        }
      }
    }
    if (replacement) {
      out += *replacement;
      // Continuing after the semicolon means replaced text isn't decoded a second time.
      i = semicolon;
    } else {
      out += '&';
    }
  }
  return collapse_unicode_space(out);
}

std::string escape_bibtex_specials(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '#' || c == '%' || c == '&' || c == '_') out += '\\';
    out += c;
  }
  return out;
}

std::optional<std::string> arxiv_misc_entry(const ReferenceServices& services, const std::string& atom,
                                            const std::string& id) {
  // An Atom feed has a title of its own outside the entry, so the entry is cut out first and the
  // fields are searched only inside it.
  const auto entry = text_between(atom, "<entry>", "</entry>");
  if (!entry) return std::nullopt;
  const auto raw_title = element_text(*entry, "title");
  if (!raw_title) return std::nullopt;
  const std::string title = decode_xml_entities(*raw_title);
  std::string lowered = title;
  for (char& c : lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // arXiv reports a bad query as an entry titled Error, so that title counts as no record.
  if (title.empty() || lowered == "error") return std::nullopt;
  std::string authors;
  for (auto at = entry->find("<author>"); at != std::string::npos; at = entry->find("<author>", at + 8)) {
    if (auto name = text_between(entry->substr(at), "<name>", "</name>")) {
      if (!authors.empty()) authors += " and ";
      authors += escape_bibtex_specials(decode_xml_entities(*name));
    }
  }
  std::string year;
  if (auto published = text_between(*entry, "<published>", "</published>");
      published && published->size() >= 4 && std::all_of(published->begin(), published->begin() + 4, ::isdigit))
    year = published->substr(0, 4);
  std::string primary;
  if (const auto category = entry->find("<arxiv:primary_category"); category != std::string::npos)
    if (const auto term = entry->find("term=\"", category); term != std::string::npos)
      if (const auto quote = entry->find('"', term + 6); quote != std::string::npos)
        primary = entry->substr(term + 6, quote - term - 6);
  std::string doi;
  if (auto value = element_text(*entry, "arxiv:doi")) doi = decode_xml_entities(*value);
  // The title gets a second pair of braces, which keeps BibTeX styles from changing its capitals.
  // Fields are written in this order, and those with an empty value are left out.
  const std::vector<std::pair<std::string, std::string>> fields = {
      {"author", authors},
      {"title", "{" + escape_bibtex_specials(title) + "}"},
      {"year", year},
      {"eprint", id},
      {"archiveprefix", "arXiv"},
      {"primaryclass", primary},
      {"doi", doi},
      {"url", services.arxiv_site + "/abs/" + id},
  };
  std::string lines;
  for (const auto& [name, value] : fields) {
    if (value.empty()) continue;
    if (!lines.empty()) lines += "\n";
    lines += "  " + name + " = {" + value + "},";
  }
  return "@misc{arxiv,\n" + lines + "\n}";
}

std::optional<std::string> ReferenceLookup::operator()(const std::string& url) {
  // Failures are remembered as well: an empty optional in the map means the link was tried and
  // gave nothing. The key is the text as given, before any trimming.
  if (auto found = memo_.find(url); found != memo_.end()) return found->second;
  auto result = answer(url);
  memo_.emplace(url, result);
  return result;
}

std::optional<std::string> ReferenceLookup::answer(const std::string& url) {
  const auto parsed = parse_url(trim_unicode(url));
  if (!parsed || parsed->host.empty()) return std::nullopt;
  std::string host = parsed->host;
  while (host.size() > 4 && (host.starts_with("www.") || host.starts_with("WWW."))) host.erase(0, 4);
  for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::string path = parsed->path;
  while (path.starts_with("/")) path.erase(0, 1);
  std::string bytes;
  // Escapes are gathered as bytes and read as UTF-8 afterwards, because one character can take
  // several, such as %C3%A9. A '%' without two hex digits after it is kept.
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '%' && i + 2 < path.size() + 0 && hex_digit(path[i + 1]) >= 0 && hex_digit(path[i + 2]) >= 0) {
      bytes += static_cast<char>(hex_digit(path[i + 1]) * 16 + hex_digit(path[i + 2]));
      i += 2;
    } else {
      bytes += path[i];
    }
  }
  std::string text = to_utf8_lossy(bytes);
  if (const auto amp = text.find('&'); amp != std::string::npos) text.resize(amp);

  if (host == services_.doi_host || host == services_.doi_old_host) {
    if (!is_doi(text)) return std::nullopt;
    auto found = lookup_doi_bibtex(services_, text);
    return found.ok() ? std::optional<std::string>(*found) : std::nullopt;
  }
  if (host != services_.arxiv_host && host != services_.arxiv_export_host) return std::nullopt;
  if (!text.starts_with("abs/") && !text.starts_with("pdf/")) return std::nullopt;
  // Both prefixes are four characters long. From pdf/2301.01234v2.pdf the id becomes
  // 2301.01234v2.pdf, then 2301.01234v2, and finally 2301.01234.
  std::string id = text.substr(4);
  if (id.size() >= 4 && id.ends_with(".pdf")) id.resize(id.size() - 4);
  while (id.ends_with('/')) id.pop_back();
  // A 'v' marks a version only with a digit before it and nothing but digits after it, so a 'v'
  // inside an archive name stays.
  if (const auto v = id.rfind('v'); v != std::string::npos && v > 0 && v + 1 < id.size() &&
                                    std::all_of(id.begin() + static_cast<std::ptrdiff_t>(v) + 1, id.end(), ::isdigit) &&
                                    std::isdigit(static_cast<unsigned char>(id[v - 1])))
    id.resize(v);
  if (!is_arxiv_id(id)) return std::nullopt;
  // Any failure here, a timeout included, moves on to the Atom record, so one link can cost two
  // requests.
  if (auto found = lookup_doi_bibtex(services_, "10.48550/arXiv." + id); found.ok()) return *found;
  auto atom = lookup_arxiv_atom(services_, id);
  if (!atom.ok()) return std::nullopt;
  return arxiv_misc_entry(services_, *atom, id);
}

namespace app {

void register_reference_commands(CommandTable& table, ReferenceServices services) {
  // Both handlers hold the same const settings, which therefore live on after this function
  // returns.
  auto shared = std::make_shared<const ReferenceServices>(std::move(services));
  table.set_handler("lookup_doi", [shared](CommandContext& context) {
    auto found = lookup_doi_bibtex(*shared, context.arg<std::string>("doi"));
    return found.ok() ? Answer::json(*found) : Answer::message(found.error().message);
  });
  table.set_handler("lookup_arxiv", [shared](CommandContext& context) {
    auto found = lookup_arxiv_atom(*shared, context.arg<std::string>("id"));
    return found.ok() ? Answer::json(*found) : Answer::message(found.error().message);
  });
}

}  // namespace app
}  // namespace vask
