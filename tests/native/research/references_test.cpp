/*
 * Checks DOI and arXiv lookups against a local HTTPS server instead of the public services. A
 * helper object starts a Node script with a certificate made for the run, points both service
 * addresses at its port, and can fetch the script's list of requests. The tests compare the BibTeX
 * or the message that a lookup returns, then use that list to see which requests were sent and how
 * many. The tests of the text helpers at the end need no server.
 */
#include "apps/desktop/native/research/references.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/http/request.hpp"
#include "tests/support/temp_folder.hpp"

namespace vask {
namespace {

// The stand-in services over HTTPS, with a CA made for this run.
class ReferenceServer {
 public:
  // Returns only after the child has printed its first line, so the port is known and the server
  // has started before a test sends a request.
  ReferenceServer() {
    const auto tests = std::filesystem::path(VASK_FIXTURES).parent_path();
    const auto ca = folder_.path() / "ca";
    const std::string make = "'" + (tests / "pandoc" / "make-ca.sh").string() + "' '" + ca.string() + "'";
    if (std::system(make.c_str()) != 0) throw std::runtime_error("make-ca.sh failed");
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], 1);
      ::close(out[0]);
      ::close(out[1]);
      const std::string script = (tests / "native" / "research" / "reference-server.mjs").string();
      const std::string cert = (ca / "server.pem").string(), key = (ca / "server.key").string();
      ::execlp("node", "node", script.c_str(), "--cert", cert.c_str(), "--key", key.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(out[1]);
    // The parent has closed its copy of the write end, so the read loop ends when the child exits.
    // If node can't be run, the child leaves with 127, read returns 0, the line stays empty and
    // the constructor throws instead of hanging.
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    if (line.empty()) throw std::runtime_error("the reference server did not start");
    port_ = nlohmann::json::parse(line).at("port").get<int>();
  }
  // Waits for the child after the signal so no zombie stays behind. The temporary folder with the
  // certificate is a member, so it is removed only after this body has run.
  ~ReferenceServer() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }

  // Both services share one server, so DOI and arXiv requests land in the same log in the order
  // they were sent.
  ReferenceServices services() const {
    ReferenceServices s;
    s.doi_base = s.arxiv_base = "https://127.0.0.1:" + std::to_string(port_);
    s.extra_ca_file = folder_.path() / "ca" / "ca.pem";
    return s;
  }
  // Tests compare the sizes of successive logs, so they rely on the server leaving the /log
  // requests themselves out of the list. A failed request gives an empty list.
  std::vector<std::string> log() const {
    WebAgentOptions options = reference_agent(services());
    auto answer = web_get(options, services().doi_base + "/log", {}, [](const WebHead&) { return 1u << 20; });
    return answer.ok() ? nlohmann::json::parse(answer->body).get<std::vector<std::string>>() : std::vector<std::string>{};
  }

 private:
  testing::TempFolder folder_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// Folds success and failure into one string, so a table row can hold either. The "error: " prefix
// keeps the two apart.
std::string outcome(const Result<std::string>& result) { return result.ok() ? *result : "error: " + result.error().message; }

TEST(LookupDoi, AnswersAndMessages) {
  ReferenceServer server;
  const auto services = server.services();
  // The prefix "10.9999/" has 8 characters, so 291 letters make 299 in total, the longest DOI
  // accepted here. The row with one more "a" has 300 and is refused.
  const std::string long_doi = "10.9999/" + std::string(299 - 8, 'a');
  struct Case {
    std::string doi;
    std::string outcome;
  };
  // The echo rows show how the path was sent: "+" becomes %2B and the two bytes of é become
  // %C3%A9, while brackets, ";" and ":" stay. Spaces are refused, the no-break space C2 A0
  // included.
  const std::vector<Case> cases = {
      {"10.1145/3290605.3300233",
       "@inproceedings{Lee_2019, title={Designing Things}, author={Lee, Kim and Park, Jo}, year={2019}, "
       "doi={10.1145/3290605.3300233}}"},
      {"10.9999/a+b(c);d:e", "\n\n@misc{echo, note = {/10.9999/a%2Bb(c);d:e}}"},
      {"10.9999/caf\xC3\xA9", "\n\n@misc{echo, note = {/10.9999/caf%C3%A9}}"},
      {long_doi, "\n\n@misc{echo, note = {/" + long_doi + "}}"},
      {long_doi + "a", "error: " + long_doi + "a doesn't look like a DOI. A DOI starts with 10. and contains a slash."},
      {"10.1145 /x", "error: 10.1145 /x doesn't look like a DOI. A DOI starts with 10. and contains a slash."},
      {"10.1145", "error: 10.1145 doesn't look like a DOI. A DOI starts with 10. and contains a slash."},
      {"doi:10.1/x", "error: doi:10.1/x doesn't look like a DOI. A DOI starts with 10. and contains a slash."},
      {"11.1/x", "error: 11.1/x doesn't look like a DOI. A DOI starts with 10. and contains a slash."},
      {"10.1/x\xC2\xA0", "error: 10.1/x\xC2\xA0 doesn't look like a DOI. A DOI starts with 10. and contains a slash."},
      {"10.1000/missing", "error: No record was found for the DOI 10.1000/missing."},
      {"10.1000/nobib", "error: The publisher of 10.1000/nobib doesn't offer a BibTeX entry. Add the reference by hand."},
      {"10.1000/teapot", "error: 127.0.0.1 answered with status 418. Try again in a moment."},
      {"10.1000/html", "error: 127.0.0.1 didn't return a BibTeX entry for 10.1000/html."},
      {"10.1000/redirect/8", "\n\n@misc{echo, note = {/10.1000/redirect/0}}"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(lookup_doi_bibtex(services, c.doi)), c.outcome) << c.doi;
  // Refused texts never reach the resolver; the redirect chain is nine requests.
  EXPECT_EQ(server.log().size(), 8u + 9u);

  // Starting at 9 needs one redirect more than the row above that succeeds. The middle of the
  // message depends on the cause, so only its two ends are compared.
  for (const std::string doi : {"10.1000/redirect/9", "10.1000/plain-http"}) {
    const auto failed = lookup_doi_bibtex(services, doi);
    ASSERT_FALSE(failed.ok());
    EXPECT_TRUE(failed.error().message.starts_with("Vask couldn't look this up: ")) << failed.error().message;
    EXPECT_TRUE(failed.error().message.ends_with(". Check your connection and try again.")) << failed.error().message;
  }
  // Without the extra CA file the server's certificate has no known issuer, so the TLS connection
  // fails and gives the connection message.
  ReferenceServices untrusted = services;
  untrusted.extra_ca_file.reset();
  EXPECT_TRUE(lookup_doi_bibtex(untrusted, "10.1/x").error().message.starts_with("Vask couldn't look this up: "));
}

TEST(LookupArxiv, ChecksIdsAndStatuses) {
  ReferenceServer server;
  const auto services = server.services();
  for (const std::string id : {"2301.01234", "2301.01234v2", "hep-th/9901001"}) {
    const auto atom = lookup_arxiv_atom(services, id);
    ASSERT_TRUE(atom.ok()) << id;
    // The server adds "v1" to whatever id it was asked for, so "2301.01234v2" comes back as
    // "2301.01234v2v1". A match shows that the id was passed on unchanged.
    EXPECT_NE(atom->find("<id>http://arxiv.org/abs/" + id + "v1</id>"), std::string::npos);
  }
  for (const std::string& id : std::vector<std::string>{"2301.01234 ", "arXiv:2301.01234", std::string(40, '1'), ""})
    EXPECT_EQ(outcome(lookup_arxiv_atom(services, id)),
              "error: " + id + " doesn't look like an arXiv id, for example 2301.01234.");
  // This id has a valid form, so it reaches the server, and the message comes from the status
  // rather than from the id check.
  EXPECT_EQ(outcome(lookup_arxiv_atom(services, "0000.00000")),
            "error: arXiv answered with status 404. Try again in a moment.");
  EXPECT_EQ(server.log().front(), "/api/query?id_list=2301.01234&max_results=1");
}

TEST(ReferenceLookup, RecognisesLinksAndRemembers) {
  ReferenceServer server;
  const auto services = server.services();
  struct Case {
    std::string url;
    std::optional<std::string> answer;
  };
  const std::string misc =
      "@misc{arxiv,\n  author = {Ada Lovelace and R\\&D Team},\n  title = {{A Study of Things \\& Stuff}},\n"
      "  year = {2023},\n  eprint = {2302.00002},\n  archiveprefix = {arXiv},\n  primaryclass = {cs.LG},\n"
      "  url = {https://arxiv.org/abs/2302.00002},\n}";
  // The host is matched without regard to case, but the path is not: /ABS/ gives nothing. In the
  // second row %2F is decoded, "&rest" is cut off and "+" stays a plus.
  const std::vector<Case> cases = {
      {"https://www.www.DOI.org/10.9999/x", "\n\n@misc{echo, note = {/10.9999/x}}"},
      {"https://dx.doi.org/10.9999%2Fy+z&rest", "\n\n@misc{echo, note = {/10.9999/y%2Bz}}"},
      {"https://doi.org/not-a-doi", std::nullopt},
      {"https://arxiv.org/abs/2301.00001v3/", "@misc{datacite, title = {Known}}"},
      {"https://arxiv.org/pdf/2302.00002.pdf", misc},
      {"https://arxiv.org/ABS/2302.00002", std::nullopt},
      {"https://arxiv.org/list/cs.LG/recent", std::nullopt},
      {"https://arxiv.org/abs/9999.99999", std::nullopt},
      {"https://example.org/10.9999/x", std::nullopt},
      {"not a url", std::nullopt},
  };
  ReferenceLookup lookup(services);
  for (const auto& c : cases) EXPECT_EQ(lookup(c.url), c.answer) << c.url;
  // The second pass must add no request, which also holds for the links without an answer: a miss
  // is remembered like a hit.
  const auto asked = server.log().size();
  for (const auto& c : cases) EXPECT_EQ(lookup(c.url), c.answer) << c.url;
  EXPECT_EQ(server.log().size(), asked);
  // Other surrounding space is another text.
  (void)lookup(" https://doi.org/10.9999/x");
  EXPECT_EQ(server.log().size(), asked + 1);
}

// The id has a "v" inside "solv", so cutting a version at any "v" would damage it. Only a trailing
// version such as the v3 above may go.
TEST(ReferenceLookup, OldStyleIdKeepsItsV) {
  ReferenceServer server;
  ReferenceLookup lookup(server.services());
  (void)lookup("https://arxiv.org/abs/solv-int/9901001");
  const auto log = server.log();
  // The DOI form of the id is asked for first, and the arXiv query follows when that gives no
  // entry.
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[0], "/10.48550/arXiv.solv-int/9901001");
  EXPECT_EQ(log[1], "/api/query?id_list=solv-int/9901001&max_results=1");
}

TEST(ArxivEntry, BuildsMiscEntries) {
  const ReferenceServices services;
  EXPECT_EQ(arxiv_misc_entry(services, "<feed></feed>", "1"), std::nullopt);
  // Fields that the feed lacks, here author, year and class, are left out rather than written
  // empty.
  EXPECT_EQ(arxiv_misc_entry(services, "<entry><title>Only</title><arxiv:doi>10.1/a&amp;b</arxiv:doi></entry>", "1"),
            "@misc{arxiv,\n  title = {{Only}},\n  eprint = {1},\n  archiveprefix = {arXiv},\n  doi = {10.1/a&b},\n"
            "  url = {https://arxiv.org/abs/1},\n}");
  // Decoding is a single pass, so "&amp;lt;" becomes "&lt;" and not "<". Unknown names and the
  // surrogate D800, which is no character, stay as written, and the line break with its spaces
  // becomes one space.
  EXPECT_EQ(decode_xml_entities("&amp;lt; &#x41;&#66; &bogus; &#xD800; a\n  b"), "&lt; AB &bogus; &#xD800; a b");
  EXPECT_EQ(escape_bibtex_specials("a#b%c&d_e"), "a\\#b\\%c\\&d\\_e");
  EXPECT_EQ(element_text("<titlex>a</title>", "title"), "a");
  EXPECT_EQ(element_text("<title/>", "title"), std::nullopt);
}

}  // namespace
}  // namespace vask
