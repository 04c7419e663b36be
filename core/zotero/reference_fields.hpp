// Item fields for a new web-link card that names a DOI or an arXiv paper, from the BibTeX
// entry the reference lookup finds for its address.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/research/card.hpp"

namespace vask::zotero {

// The same host names as the reference lookup's.
struct ReferenceHosts {
  std::string doi_host = "doi.org";
  std::string doi_old_host = "dx.doi.org";
  std::string arxiv_host = "arxiv.org";
  std::string arxiv_export_host = "export.arxiv.org";
};

struct ReferenceAddress {
  enum class Kind { Doi, Arxiv };
  Kind kind = Kind::Doi;
  std::string id;  // the DOI or the arXiv id without version
  bool operator==(const ReferenceAddress&) const = default;
};

std::optional<ReferenceAddress> reference_address(std::string_view url, const ReferenceHosts& hosts);
// "2020-03" from year and month, else the year (or date) unchanged; nothing without either.
std::optional<std::string> reference_date(const std::optional<std::string>& year, const std::optional<std::string>& date,
                                          const std::optional<std::string>& month);
// Fills the card's kept Zotero fields (and a missing title) for a link card without them.
void reference_fields(Card& card, const std::function<std::optional<std::string>(const std::string&)>& lookup,
                      const ReferenceHosts& hosts);

}  // namespace vask::zotero
