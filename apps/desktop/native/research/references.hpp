// DOI and arXiv look-ups for the front end and for the Zotero sync: BibTeX from the DOI
// resolver, the Atom record from the arXiv export interface, each failure one sentence.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "apps/desktop/native/ipc/command_table.hpp"
#include "core/base/result.hpp"
#include "core/http/request.hpp"

namespace vask {

struct ReferenceServices {
  std::string doi_base = "https://doi.org";
  std::string arxiv_base = "https://export.arxiv.org";
  // Hosts recognised in card links stay the public ones, whatever the bases are.
  std::string doi_host = "doi.org";
  std::string doi_old_host = "dx.doi.org";
  std::string arxiv_site = "https://arxiv.org";
  std::string arxiv_host = "arxiv.org";
  std::string arxiv_export_host = "export.arxiv.org";
  std::optional<std::filesystem::path> extra_ca_file;  // test runs only

  // VASK_DOI_BASE and VASK_ARXIV_BASE; VASK_CA_FILE only under automation.
  static ReferenceServices from_environment(bool automation);
  // The resolver's host name as messages show it.
  std::string doi_service_name() const;
};

bool is_doi(const std::string& text);
std::string percent_encode_doi_char(char32_t c);
WebAgentOptions reference_agent(const ReferenceServices& services);
std::string describe_lookup_error(const std::string& service, const WebError& error);

Result<std::string> lookup_doi_bibtex(const ReferenceServices& services, const std::string& doi);
Result<std::string> lookup_arxiv_atom(const ReferenceServices& services, const std::string& id);

std::optional<std::string> text_between(const std::string& text, const std::string& open, const std::string& close);
std::optional<std::string> element_text(const std::string& text, const std::string& name);
std::string decode_xml_entities(const std::string& text);
std::string escape_bibtex_specials(const std::string& text);
// The @misc entry for an arXiv id from its Atom record, or nothing.
std::optional<std::string> arxiv_misc_entry(const ReferenceServices& services, const std::string& atom,
                                            const std::string& id);

// URL text in, BibTeX out, for one sync run; every answer is remembered for the run.
class ReferenceLookup {
 public:
  explicit ReferenceLookup(ReferenceServices services) : services_(std::move(services)) {}
  std::optional<std::string> operator()(const std::string& url);

 private:
  std::optional<std::string> answer(const std::string& url);
  ReferenceServices services_;
  std::map<std::string, std::optional<std::string>> memo_;
};

namespace app {
void register_reference_commands(CommandTable& table, ReferenceServices services);
}

}  // namespace vask
