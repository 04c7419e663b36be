/*
 * Turns a link card's address into Zotero item fields in stages that can each give up.
 * reference_address recognises the host and extracts an id, the caller's lookup then supplies
 * BibTeX text, and the parsed entry is mapped to one of three item types. The card is changed only
 * after all these stages succeed, so an early return leaves it as it was. The helpers keep no
 * state between calls.
 */
#include "core/zotero/reference_fields.hpp"

#include <glib.h>

#include <algorithm>
#include <cctype>

#include "core/zotero/bibtex.hpp"
#include "core/zotero/item_data.hpp"

namespace vask::zotero {
namespace {

// The casts matter: std::isspace is undefined for negative char values, which UTF-8 bytes can be.
std::string_view trim(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.remove_suffix(1);
  return text;
}

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A percent sign without two hex digits after it is kept as it stands, so "10.1000%2Fab%" gives
// "10.1000/ab%".
std::string percent_decoded(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 &&
        hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  // Decoded bytes need not form UTF-8. Invalid ones are replaced here, because the id can end up
  // in a JSON value, and nlohmann::json by default throws when it serialises invalid UTF-8.
  gchar* valid = g_utf8_make_valid(out.data(), static_cast<gssize>(out.size()));
  std::string result(valid);
  g_free(valid);
  return result;
}

// Accepts an English month name by its first three letters in either case ("March" gives 3) or a
// number with an optional plus sign ("+03" gives 3). Anything else, 0 and 13 included, gives
// nothing.
std::optional<int> month_number(std::string_view month) {
  static constexpr const char* names[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                          "jul", "aug", "sep", "oct", "nov", "dec"};
  std::string lower(trim(month));
  for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (lower.empty()) return std::nullopt;
  if (lower.size() >= 3)
    for (int i = 0; i < 12; ++i)
      if (lower.starts_with(names[i])) return i + 1;
  std::string_view digits = lower;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  // At most nine digits keeps the value within a 32-bit int, so std::stoi can't throw for range.
  if (digits.empty() || digits.size() > 9 ||
      !std::all_of(digits.begin(), digits.end(), [](unsigned char c) { return std::isdigit(c); }))
    return std::nullopt;
  const int value = std::stoi(std::string(digits));
  return value >= 1 && value <= 12 ? std::optional<int>(value) : std::nullopt;
}

}  // namespace

std::optional<ReferenceAddress> reference_address(std::string_view url, const ReferenceHosts& hosts) {
  std::string_view text = trim(url);
  const auto scheme = text.find("://");
  if (scheme == std::string_view::npos || scheme == 0) return std::nullopt;
  text.remove_prefix(scheme + 3);
  const auto end = text.find_first_of("/?#");
  std::string_view authority = text.substr(0, end);
  std::string_view rest = end == std::string_view::npos ? std::string_view() : text.substr(end);
  // User information goes before the port is cut, since it may hold a colon of its own.
  if (const auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  if (const auto colon = authority.find(':'); colon != std::string_view::npos) authority = authority.substr(0, colon);
  std::string host(authority);
  for (auto& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  while (host.starts_with("www.")) host.erase(0, 4);
  if (host.empty()) return std::nullopt;
  // Query and fragment are cut before decoding, so an encoded "?" or "#" stays part of the id.
  rest = rest.substr(0, rest.find_first_of("?#"));
  while (rest.starts_with('/')) rest.remove_prefix(1);
  const std::string path = percent_decoded(rest);
  if (host == hosts.doi_host || host == hosts.doi_old_host) {
    if (path.size() >= 3 && path.starts_with("10.") && path.find('/') != std::string::npos)
      return ReferenceAddress{ReferenceAddress::Kind::Doi, path};
    return std::nullopt;
  }
  if (host != hosts.arxiv_host && host != hosts.arxiv_export_host) return std::nullopt;
  if (!path.starts_with("abs/") && !path.starts_with("pdf/")) return std::nullopt;
  std::string id = path.substr(4);
  // The file ending has to go before the version check: in "2001.01234v2.pdf" the text after the
  // "v" isn't all digits until then.
  if (id.size() >= 4 && id.ends_with(".pdf")) id.resize(id.size() - 4);
  // A version is a last "v" followed by digits alone, with a dot or slash somewhere before it.
  // "hep-th/9901001v3" loses its "v3", while an id that is just "v3" stays whole.
  if (const auto v = id.rfind('v'); v != std::string::npos && v + 1 < id.size() &&
                                    std::all_of(id.begin() + static_cast<std::ptrdiff_t>(v) + 1, id.end(),
                                                [](unsigned char c) { return std::isdigit(c); }) &&
                                    id.substr(0, v).find_first_of("./") != std::string::npos)
    id.resize(v);
  if (id.empty()) return std::nullopt;
  return ReferenceAddress{ReferenceAddress::Kind::Arxiv, id};
}

std::optional<std::string> reference_date(const std::optional<std::string>& year, const std::optional<std::string>& date,
                                          const std::optional<std::string>& month) {
  // The year wins over the date when both are present. A month is added only to a base of four
  // characters, so a full date such as "2020-05-01" passes unchanged.
  const std::optional<std::string>& base = year ? year : date;
  if (!base) return std::nullopt;
  const auto number = month ? month_number(*month) : std::nullopt;
  if (base->size() == 4 && number) return *base + (*number < 10 ? "-0" : "-") + std::to_string(*number);
  return base;
}

void reference_fields(Card& card, const std::function<std::optional<std::string>(const std::string&)>& lookup,
                      const ReferenceHosts& hosts) {
  // These checks and the address check come first so that the lookup runs only for a card that can
  // use its answer.
  if (card.kind != CardKind::link || card.zotero_fields || !card.url || !lookup) return;
  const auto address = reference_address(*card.url, hosts);
  if (!address) return;
  const auto answer = lookup(*card.url);
  if (!answer) return;
  const auto entry = parse_bibtex_entry(*answer);
  if (!entry) return;
  // The first field with the name decides; if its text is empty after LaTeX conversion it counts
  // as absent, even when a later duplicate has text.
  auto field = [&](std::string_view name) -> std::optional<std::string> {
    for (const auto& [key, value] : entry->fields)
      if (key == name) {
        std::string plain = latex_to_unicode(value);
        return plain.empty() ? std::nullopt : std::optional<std::string>(plain);
      }
    return std::nullopt;
  };
  std::string type;
  // An arXiv address makes a preprint whatever the entry says. For a DOI the entry type decides,
  // and a journal field makes any remaining type an article; a book without one leaves the card
  // untouched.
  if (address->kind == ReferenceAddress::Kind::Arxiv) type = "preprint";
  else if (entry->entry_type == "inproceedings" || entry->entry_type == "conference") type = "conferencePaper";
  else if (entry->entry_type == "article" || field("journal")) type = "journalArticle";
  else return;

  nlohmann::json fields = nlohmann::json::object();
  fields["itemType"] = type;
  auto creators = bibtex_creators(*answer, "author", "author");
  // Editors follow the authors in one list.
  for (auto& editor : bibtex_creators(*answer, "editor", "editor")) creators.push_back(std::move(editor));
  if (!creators.empty()) fields["creators"] = creators;
  insert_text_field(fields, "date", reference_date(field("year"), field("date"), field("month")));
  insert_text_field(fields, "DOI", field("doi"));
  if (type == "journalArticle") {
    insert_text_field(fields, "publicationTitle", field("journal"));
    insert_text_field(fields, "volume", field("volume"));
    insert_text_field(fields, "issue", field("number"));
    insert_text_field(fields, "pages", field("pages"));
    insert_text_field(fields, "ISSN", field("issn"));
  } else if (type == "conferencePaper") {
    insert_text_field(fields, "proceedingsTitle", field("booktitle"));
    insert_text_field(fields, "volume", field("volume"));
    insert_text_field(fields, "pages", field("pages"));
    insert_text_field(fields, "publisher", field("publisher"));
  } else {
    fields["repository"] = "arXiv";
    // The id comes from the card's address, not from the BibTeX entry, so it carries no version.
    fields["archiveID"] = "arXiv:" + address->id;
  }
  // A title the card already has is kept, even when the entry gives another.
  if (!card.title)
    if (auto title = field("title")) card.title = *title;
  keep_other_item_fields(card, std::move(fields));
}

}  // namespace vask::zotero
