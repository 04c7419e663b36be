// Extraction and page text of a 5 MiB page against a bare tokenizer pass; fetch_page of a
// 2 MiB page from 127.0.0.1 against a plain libcurl GET followed by the same extraction;
// the memory an extraction adds, against the page's size.   pages_bench <scratch folder>
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>

#include "apps/desktop/native/research/fetch.hpp"
#include "core/html/tokenizer.hpp"
#include "core/research/page.hpp"
#include "tests/support/http_stub.hpp"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace vask;

// Times each call on its own and returns the middle one, the upper of two for an even count. Main
// passes 1 for runs, which makes this a plain stopwatch; it collects nine such times itself and
// takes their median, so that the two sides can alternate.
double median_ms(int runs, const std::function<void()>& work) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    work();
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

// The field has to include its colon, since the number is parsed from right after the prefix.
// std::stol skips the padding and stops at the unit, so "VmHWM:    5120 kB" gives 5120. Without a
// matching line the result is 0.
long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.starts_with(field)) return std::stol(line.substr(std::string(field).size()));
  return 0;
}

// A news-like page: head metadata, navigation, an article of paragraphs, lists, scripts,
// comments and a footer, repeated up to `size` bytes.
std::string make_page(std::size_t size) {
  std::string page = "<!DOCTYPE html><html><head><title>Bench page</title><meta property=og:title content='Bench'>"
                     "<meta property=og:image content=/pic.png><style>p{margin:0}</style></head><body>"
                     "<nav class=site-nav><ul><li><a href=/>Home</a><li><a href=/a>About</a></ul></nav><article>";
  // The script holds a quoted <p> and a bare less-than sign, which count as text only if the
  // tokenizer is told that it is inside a script.
  const std::string section =
      "<h2>Section heading</h2><p class=lead>Lorem ipsum dolor sit amet, <b>consectetur</b> adipiscing elit &amp; "
      "sed do eiusmod tempor incididunt ut labore et dolore magna aliqua.</p><ul><li>First item<li>Second &mdash; item"
      "</ul><script>var x = '<p>not text</p>'; if (a < b) {}</script><!-- a comment --><div class=share-buttons>"
      "<button>Share</button></div><blockquote>A quoted line of text.</blockquote><pre>  code line\n  next</pre>\n";
  while (page.size() < size) page += section;
  // Only whole sections are appended, so the page ends up slightly over the requested size: by
  // less than one section, plus these closing tags.
  page += "</article><footer>Footer</footer></body></html>";
  return page;
}

// The floor of the extraction: it does nothing per token but count it and pick the content mode,
// so a pass with it costs little beyond the tokenizer itself.
class NullSink final : public HtmlSink {
 public:
  std::size_t tokens = 0;
  HtmlContent start_tag(std::string_view name, const std::vector<HtmlAttribute>&, bool) override {
    ++tokens;
    // The returned mode decides how the text after the tag is read. With normal here, the <p>
    // inside the script's string would come out as a tag, and the bare pass would do different
    // work.
    if (name == "script") return HtmlContent::script_data;
    if (name == "style") return HtmlContent::raw_text;
    if (name == "title") return HtmlContent::escapable_raw_text;
    return HtmlContent::normal;
  }
  void end_tag(std::string_view) override { ++tokens; }
  void text(std::string_view) override { ++tokens; }
};

// The write callback for libcurl, which may call it many times for one body. Returning anything
// other than the number of bytes received would make libcurl abort the transfer.
size_t to_string(char* data, size_t size, size_t count, void* out) {
  static_cast<std::string*>(out)->append(data, size * count);
  return size * count;
}

}  // namespace

// Measures memory, then extraction, then the fetch. Targets are only printed beside the figures:
// missing one leaves the exit status at 0.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: pages_bench <scratch folder>\n";
    return 2;
  }
  const fs::path scratch = argv[1];
  const std::string big = make_page(5 * 1024 * 1024);
  const std::string url = "https://example.org/news/story";

  // Memory first, while the high-water mark is still the page's own.
  const long before = status_kib("VmHWM:");
  {
    // Both results live until the end of this block, so the peak covers them together. The
    // high-water mark doesn't fall when they are freed, which is why it can be read afterwards.
    const auto capture = extract_page(big, url);
    const auto text = build_page_text(capture, url, "2026-01-01");
    if (!text) return 1;
  }
  const double added_mib = (status_kib("VmHWM:") - before) / 1024.0;
  const double page_mib = big.size() / 1048576.0;

  // The two alternate, so that load from elsewhere on the machine falls on both.
  std::vector<double> bare_runs, extraction_runs;
  for (int i = 0; i < 9; ++i) {
    bare_runs.push_back(median_ms(1, [&] {
      NullSink sink;
      tokenize_html(big, sink);
    }));
    extraction_runs.push_back(median_ms(1, [&] {
      const auto capture = extract_page(big, url);
      (void)build_page_text(capture, url, "2026-01-01");
    }));
  }
  std::sort(bare_runs.begin(), bare_runs.end());
  std::sort(extraction_runs.begin(), extraction_runs.end());
  // Index 4 is the middle of the nine sorted times.
  const double bare = bare_runs[4], extraction = extraction_runs[4];
  std::printf("pages: extraction + page text of %.1f MiB: %.1f ms; bare tokenizer pass %.1f ms; ratio %.2f (target <= 2, "
              "and < 250 ms)\n",
              page_mib, extraction, bare, extraction / bare);
  std::printf("pages: memory added by extraction: %.1f MiB for a %.1f MiB page; ratio %.2f (target <= 4)\n", added_mib,
              page_mib, added_mib / page_mib);

  // The fetch against a loopback server.
  const std::string page = make_page(2 * 1024 * 1024);
  testing::HttpStub stub;
  stub.answer("/page", {200, page, true, "Content-Type: text/html; charset=utf-8\r\n"});
  fs::create_directories(scratch / "project" / "research" / "files");
  // The callbacks stand in for the card storage with fixed answers, which keeps its cost out of
  // the fetch time. Only the page text really goes to disk, as it does on the plain side.
  FetchCardFiles files;
  files.now = [] { return std::string("2026-01-01T00:00:00Z"); };
  files.keep_earlier_version = [](const ResearchSpace&, const std::string&, const std::string&) -> Result<std::string> {
    return std::string("t");
  };
  files.swap_fetched_version = [](const ResearchSpace&, const std::string&, const std::string&,
                                  const std::string&) -> Result<Unit> { return Unit{}; };
  files.write_attachment = [](const fs::path&, const std::string& name, const std::string&) -> Result<std::string> {
    return "files/" + name;
  };
  files.write_page_text = [](const fs::path& folder, const std::string&, const std::string& text) -> Result<std::string> {
    std::ofstream(folder / "card.page.md") << text;
    return std::string("card.page.md");
  };
  const std::string project = (scratch / "project").string();
  std::vector<double> fetch_runs, plain_runs;
  for (int i = 0; i < 9; ++i) {
  fetch_runs.push_back(median_ms(1, [&] {
    auto result = fetch_page(files, project, stub.url("/page"), "abc", "card.md", false);
    if (!result.ok()) std::cerr << result.error() << "\n";
  }));
  plain_runs.push_back(median_ms(1, [&] {
    CURL* handle = curl_easy_init();
    std::string body;
    // libcurl copies the URL, so the string needn't outlive this call. The body set below is
    // different: only its address is kept, and it must live until the transfer ends.
    curl_easy_setopt(handle, CURLOPT_URL, stub.url("/page").c_str());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, to_string);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &body);
    curl_easy_perform(handle);
    curl_easy_cleanup(handle);
    const auto capture = extract_page(body, stub.url("/page"));
    const auto text = build_page_text(capture, stub.url("/page"), "2026-01-01");
    // The temporary stream closes at the end of the statement, so writing the file falls within
    // the measured time.
    std::ofstream(scratch / "project" / "research" / "plain.page.md") << text.value_or("");
  }));
  }
  std::sort(fetch_runs.begin(), fetch_runs.end());
  std::sort(plain_runs.begin(), plain_runs.end());
  const double fetch = fetch_runs[4], plain = plain_runs[4];
  std::printf("pages: fetch_page of a 2 MiB page from 127.0.0.1: %.1f ms; plain libcurl GET + extraction %.1f ms; "
              "ratio %.2f (target <= 1.3)\n",
              fetch, plain, fetch / plain);
  return 0;
}
