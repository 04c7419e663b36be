/*
 * Checks how the address of a link card turns into a reference: reference_address picks out a DOI
 * or an arXiv id, reference_date builds the date, and reference_fields uses a lookup to fill the
 * card's title and its stored Zotero fields. The lookup is a lambda over a fixed map that records
 * each address it is asked for. The tests therefore need no network and can also show that no
 * question was asked.
 */
#include "core/zotero/reference_fields.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace vask::zotero {
namespace {

using Kind = ReferenceAddress::Kind;

// The id comes out in one form: `%2F` is decoded, blanks around the address go, and
// `2301.01234v3.pdf` loses version and extension. Both host and path must fit, so `11.1000/xyz` on
// doi.org and a DOI path on example.org give nothing.
TEST(ReferenceAddress, RecognisesDoiAndArxivLinksOnly) {
  const ReferenceHosts hosts;
  const std::vector<std::pair<std::string, std::optional<ReferenceAddress>>> cases{
      {"https://www.doi.org/10.1000/xyz", ReferenceAddress{Kind::Doi, "10.1000/xyz"}},
      {" http://dx.doi.org/10.1000%2Fabc ", ReferenceAddress{Kind::Doi, "10.1000/abc"}},
      {"https://doi.org/11.1000/xyz", std::nullopt},
      {"https://arxiv.org/pdf/2301.01234v3.pdf", ReferenceAddress{Kind::Arxiv, "2301.01234"}},
      {"https://export.arxiv.org/abs/hep-th/9901001v2", ReferenceAddress{Kind::Arxiv, "hep-th/9901001"}},
      {"https://arxiv.org/list/cs.AI/recent", std::nullopt},
      {"https://example.org/10.1000/xyz", std::nullopt},
      {"not a url", std::nullopt},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(reference_address(url, hosts), expected) << url;
}

// The columns are year, date, month and result. An impossible month such as 13 is dropped and
// leaves `2020`, and a year that isn't a plain number takes no month at all.
TEST(ReferenceDate, JoinsYearAndMonth) {
  using O = std::optional<std::string>;
  const std::vector<std::tuple<O, O, O, O>> cases{
      {"2020", {}, "March", "2020-03"}, {"2020", {}, "13", "2020"},     {"2020", {}, "+7", "2020-07"},
      {"Spring 2020", {}, "mar", "Spring 2020"}, {{}, "2019-05-01", {}, "2019-05-01"}, {{}, {}, "jan", {}},
  };
  for (const auto& [year, date, month, expected] : cases)
    EXPECT_EQ(reference_date(year, date, month), expected) << year.value_or("-") << " " << month.value_or("-");
}

TEST(ReferenceFields, FillsKeptFieldsFromTheLookedUpEntry) {
  const ReferenceHosts hosts;
  std::vector<std::string> asked;
  std::map<std::string, std::string> answers{
      {"https://doi.org/10.1/a", "@article{k, title={A {\\\"u}ber Title}, author={Doe, Jane and Roe, Rick}, "
                                 "journal={J. Tests}, year={2021}, month={mar}, volume={4}, doi={10.1/a}}"},
      {"https://doi.org/10.1/misc", "@misc{k, title={Thing}, year={2020}}"},
      {"https://arxiv.org/abs/2301.01234v2", "@misc{k, title={Pre}, year={2023}}"},
  };
  auto lookup = [&](const std::string& url) -> std::optional<std::string> {
    asked.push_back(url);
    auto found = answers.find(url);
    return found == answers.end() ? std::nullopt : std::optional<std::string>(found->second);
  };
  auto link = [](std::string url) {
    Card card;
    card.kind = CardKind::link;
    card.url = std::move(url);
    return card;
  };

  Card article = link("https://doi.org/10.1/a");
  reference_fields(article, lookup, hosts);
  EXPECT_EQ(article.title, "A über Title");
  const auto fields = nlohmann::json::parse(*article.zotero_fields);
  EXPECT_EQ(fields["itemType"], "journalArticle");
  EXPECT_EQ(fields["date"], "2021-03");
  EXPECT_EQ(fields["publicationTitle"], "J. Tests");
  EXPECT_EQ(fields["creators"].size(), 2u);
  // The title goes into the card's own field, so it is kept out of the stored fields.
  EXPECT_FALSE(fields.contains("title"));

  // The lookup does answer here, but a `@misc` entry behind a DOI fills nothing, not even the
  // title. Behind an arXiv address, as below, the same entry type becomes a preprint.
  Card misc = link("https://doi.org/10.1/misc");
  reference_fields(misc, lookup, hosts);
  EXPECT_FALSE(misc.zotero_fields);
  EXPECT_FALSE(misc.title);

  Card preprint = link("https://arxiv.org/abs/2301.01234v2");
  // A title the card already has wins over the entry's `Pre`, while the other fields are still
  // filled.
  preprint.title = "Mine";
  reference_fields(preprint, lookup, hosts);
  EXPECT_EQ(preprint.title, "Mine");
  const auto pre = nlohmann::json::parse(*preprint.zotero_fields);
  EXPECT_EQ(pre["itemType"], "preprint");
  EXPECT_EQ(pre["archiveID"], "arXiv:2301.01234");
  EXPECT_EQ(pre["date"], "2023");

  // Cleared because the cards above filled it. A card with stored fields and a card whose address
  // is no reference must both be left without a lookup.
  asked.clear();
  Card kept = link("https://doi.org/10.1/a");
  kept.zotero_fields = "{\"itemType\":\"book\"}";
  reference_fields(kept, lookup, hosts);
  Card plain = link("https://example.org/page");
  reference_fields(plain, lookup, hosts);
  EXPECT_TRUE(asked.empty());
}

}  // namespace
}  // namespace vask::zotero
