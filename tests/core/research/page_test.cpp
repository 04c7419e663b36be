/*
 * Covers the way from a web page's HTML to a saved Markdown page. extract_page turns HTML and its
 * address into a PageCapture with metadata and a list of text blocks, and build_page_text turns
 * such a capture into Markdown, or into nothing if there is too little text. The builder tests
 * make their captures by hand, so they don't depend on the extraction. Sizes are given in words,
 * because the choice of main content and the minimum page length are tested by word counts.
 */
#include "core/research/page.hpp"

#include <gtest/gtest.h>

namespace vask {
namespace {

// Builds a text of exactly n words with single spaces between them; zero gives an empty string.
std::string words(int n, const std::string& word = "word") {
  std::string out;
  for (int i = 0; i < n; ++i) out += (i ? " " : "") + word;
  return out;
}

// Blocks written as "kind:level:text" (level only for headings), joined by " | ".
std::string describe(const std::vector<PageBlock>& blocks) {
  std::string out;
  for (const auto& b : blocks) {
    if (!out.empty()) out += " | ";
    // Indexed by the number of the BlockKind, so the order here must match that of the enum. A new
    // kind needs an entry, or the lookup runs past the end.
    const char* kinds[] = {"h", "p", "li", "q", "pre"};
    out += kinds[static_cast<int>(b.kind)];
    if (b.kind == BlockKind::heading) out += std::to_string(b.level);
    out += ":" + b.text;
  }
  return out;
}

struct BlockCase {
  const char* name;
  std::string html;
  std::string blocks;
};

TEST(ExtractPage, BuildsBlocks) {
  // Class names are split at non-alphanumerics and compared as whole words: site-nav contains the
  // word nav and is skipped, navigational is one other word and is kept. A skipped element also
  // ends the open paragraph, so "Hello" and "world" become two blocks. Unclosed and stray tags
  // must still give sensible blocks, and a header element is dropped unless it stands inside a
  // content root such as article.
  const std::vector<BlockCase> cases = {
      {"inline elements join", "<p>Hello <b>bold</b> world</p>", "p:Hello bold world"},
      {"div ends an open paragraph", "<p>One<div>Two</div>", "p:One | p:Two"},
      {"skipped span splits", "<p>Hello <span class=share-buttons>Share</span> world</p>", "p:Hello | p:world"},
      {"unclosed li", "<ul><li>A<li>B</ul>", "li:A | li:B"},
      {"nested list keeps outer item open", "<ul><li>Outer<ul><li>Inner</li></ul></li></ul>", "li:Outer | li:Inner"},
      {"pre keeps spacing", "<pre>  x\n  y\n</pre>", "pre:  x\n  y"},
      {"pre drops a leading line feed", "<pre>\ncode</pre>", "pre:code"},
      {"heading levels", "<h3>Three</h3><hx>Not</hx>", "h3:Three | p:Not"},
      {"br in paragraph and pre", "<p>a<br>b</p><pre>c<br>d</pre>", "p:a b | pre:c\nd"},
      {"stray end p flushes", "text</p>more", "p:text | p:more"},
      {"script and style never reach blocks",
       "<p>a</p><script>var s = '<p>no</p>';</script><style>p{}</style><p>b</p>", "p:a | p:b"},
      {"furniture by class, id, role and hidden",
       "<div class='site-nav'>n</div><div id=cookie-banner>c</div><div role=' Navigation '>r</div>"
       "<div hidden>h</div><div aria-hidden=true>a</div><div class=mw-editsection>e</div>"
       "<div class='Main Footer_Links'>u</div><div class='' id=BreadCrumbs>b</div><p>kept</p>",
       "p:kept"},
      {"skipped by name", "<nav>n</nav><aside>a</aside><footer>f</footer><form>x</form><p>kept</p>", "p:kept"},
      {"header outside a root is skipped, inside kept", "<header>top</header><article><header>Head</header></article>",
       "p:Head"},
      {"classes only split at non-alphanumerics", "<div class='navigational'>kept</div>", "p:kept"},
      {"an over-long class word never matches", "<div class='advertisementadvertisement'>kept</div>", "p:kept"},
      {"quote and table cells", "<blockquote>q</blockquote><table><tr><td>c1<td>c2</table>", "q:q | p:c1 | p:c2"},
      {"body closes the head", "<head><title>T</title><body><p>x</p>", "p:x"},
      {"self-closing block flushes", "<p>a<div/>b</p>", "p:a | p:b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // describe flattens the blocks to one string, so a wrong kind, level, order or count shows up
    // in a single comparison.
    EXPECT_EQ(describe(extract_page(c.html, "https://example.org/a").blocks), c.blocks);
  }
}

TEST(ExtractPage, KeepsTheMainContent) {
  struct Case {
    const char* name;
    std::string html;
    std::string first_block;
    std::size_t block_count;
  };
  // A root wins when it holds enough of the text: 300 words in the article beat 50 outside, but 39
  // in main are too few and both paragraphs stay. For nested roots the inner one wins here with 80
  // of the article's 100 words.
  const std::vector<Case> cases = {
      {"article beats the rest", "<p>" + words(50, "outside") + "</p><article><p>" + words(300, "inside") + "</p></article>",
       words(300, "inside"), 1},
      {"small root keeps everything", "<p>" + words(20, "a") + "</p><main><p>" + words(39, "b") + "</p></main>",
       words(20, "a"), 2},
      {"inner root at 80 percent wins",
       "<article><p>" + words(20, "outer") + "</p><div role=main><p>" + words(80, "inner") + "</p></div></article>",
       words(80, "inner"), 1},
      {"itemprop articleBody is a root",
       "<div class=sidebar-free><p>" + words(30, "x") + "</p></div><div itemprop=articleBody><p>" + words(60, "y") +
           "</p></div>",
       words(60, "y"), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto blocks = extract_page(c.html, "https://example.org/").blocks;
    // Must stop the test on a mismatch, because the next line reads the first block.
    ASSERT_EQ(blocks.size(), c.block_count);
    EXPECT_EQ(blocks[0].text, c.first_block);
  }
}

TEST(ExtractPage, ReadsMetadata) {
  struct Case {
    const char* name;
    std::string html;
    std::string url;
    // Listed in the order in which the cases fill them in; no value means the capture must leave
    // the field unset.
    std::optional<std::string> title, description, site, image, canonical;
  };
  // Has a www prefix and a folder on purpose: the site falls back to the host without www, and
  // relative addresses resolve against /dir/.
  const std::string page = "https://www.example.org/dir/page.html";
  // A data image gives no image and doesn't fall back to image_src, which counts only when there
  // is no image meta at all. With "not a url" as the address there is no host, so the site stays
  // empty too. A base link moves the resolution of i.jpg to the other host.
  const std::vector<Case> cases = {
      {"first meta wins, keys are lower-cased",
       "<meta property=og:title content=A><meta name=OG:TITLE content=B><meta name=Description content='  d  e '>",
       page, "A", "d e", "example.org", std::nullopt, std::nullopt},
      {"image resolves against the page, canonical from link",
       "<meta property=og:image content=/img/a.png><link rel='Canonical' href='/c'>", page, std::nullopt,
       std::nullopt, "example.org", "https://www.example.org/img/a.png", "https://www.example.org/c"},
      {"data image gives none even with image_src",
       "<meta property=og:image content='data:image/png;base64,AA'><link rel=image_src href=/x.png>", page,
       std::nullopt, std::nullopt, "example.org", std::nullopt, std::nullopt},
      {"image_src when no meta", "<link rel=image_src href=x.png>", page, std::nullopt, std::nullopt, "example.org",
       "https://www.example.org/dir/x.png", std::nullopt},
      {"base link changes resolution", "<link rel=base href='https://cdn.example.net/s/'><meta property=og:image content=i.jpg>",
       page, std::nullopt, std::nullopt, "example.org", "https://cdn.example.net/s/i.jpg", std::nullopt},
      {"twitter site loses at signs", "<meta name=twitter:site content='@@handle'>", page, std::nullopt, std::nullopt,
       "handle", std::nullopt, std::nullopt},
      {"title element, first non-empty, also in svg", "<title> </title><svg><title>In  svg</title></svg>", page,
       "In svg", std::nullopt, "example.org", std::nullopt, std::nullopt},
      {"unclosed title", "<title>Open title", page, "Open title", std::nullopt, "example.org", std::nullopt, std::nullopt},
      {"ftp og:url gives no canonical", "<meta property=og:url content=ftp://x/y>", "not a url", std::nullopt,
       std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto capture = extract_page(c.html, c.url);
    EXPECT_EQ(capture.title, c.title);
    EXPECT_EQ(capture.description, c.description);
    EXPECT_EQ(capture.site, c.site);
    EXPECT_EQ(capture.image, c.image);
    EXPECT_EQ(capture.canonical, c.canonical);
  }
}

TEST(EscapeMarkdownLine, EscapesLineStarts) {
  // The backslash goes before the first character when the line would start a Markdown list,
  // heading or table. "1. Introduction" is escaped, but "2024. A year" and "12.5 x" are left as
  // they are.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"1. Introduction", "\\1. Introduction"}, {"2024. A year", "2024. A year"}, {"#tag", "\\#tag"},
      {"- item", "\\- item"}, {"| cell", "\\| cell"}, {"plain", "plain"}, {". x", ". x"}, {"12.5 x", "12.5 x"},
      {"", ""}};
  for (const auto& [in, out] : cases) EXPECT_EQ(escape_markdown_line(in), out) << in;
}

TEST(BuildPageText, WritesMarkdown) {
  struct Case {
    const char* name;
    std::optional<std::string> title;
    std::vector<PageBlock> blocks;
    std::optional<std::string> expected;
  };
  const std::string url = "https://example.org/p";
  // The fixed part between the title line and the first block, shared by the expected texts below.
  const std::string head = "\n\nSaved from <https://example.org/p> on 2026-01-02.\n\n";
  // Fifteen words is the least that gives a page, so the cases built on this text sit right at the
  // limit.
  const std::string body = words(15);
  auto p = [](std::string t) { return PageBlock{std::move(t), BlockKind::paragraph, 0, {}}; };
  auto h = [](std::string t, std::uint8_t level) { return PageBlock{std::move(t), BlockKind::heading, level, {}}; };
  // The first h1 is dropped if it repeats the title or the part before its separator, ignoring
  // case and extra spaces; "Field Notebooks" doesn't match "Field Notes". The single # is taken by
  // the title, so levels 1 and 2 are written with two, and 5 and 6 with four. In the kinds case
  // the backticks inside the preformatted text become quotes, since they would close the fence
  // early, and the nine words at the end lift the text over the minimum.
  const std::vector<Case> cases = {
      {"14 words give nothing", "T", {p(words(14))}, std::nullopt},
      {"15 words give a page", "T", {p(body)}, "# T" + head + body + "\n"},
      {"matching h1 with separator dropped", "Field Notes - Example Site", {h("Field  notes", 1), p(body)},
       "# Field Notes - Example Site" + head + body + "\n"},
      {"non-matching h1 written", "Field Notes - Example Site", {h("Field Notebooks", 1), p(body)},
       "# Field Notes - Example Site" + head + "## Field Notebooks\n\n" + body + "\n"},
      {"only the first equal h1 dropped", "Same", {h("Same", 1), h("Same", 1), p(body)},
       "# Same" + head + "## Same\n\n" + body + "\n"},
      {"unicode lower-casing", "ÉCOLE | Site", {h("école", 1), p(body)}, "# ÉCOLE | Site" + head + body + "\n"},
      {"heading depths", "T", {h("a", 2), h("b", 3), h("c", 5), h("d", 6), p(body)},
       "# T" + head + "## a\n\n### b\n\n#### c\n\n#### d\n\n" + body + "\n"},
      {"kinds", "#1 title",
       {p("1. Introduction"), PageBlock{"- dash", BlockKind::list_item, 0, {}}, PageBlock{"q", BlockKind::quote, 0, {}},
        PageBlock{"a ``` b", BlockKind::preformatted, 0, {}}, p(words(9))},
       "# \\#1 title" + head + "\\1. Introduction\n\n- - dash\n\n> q\n\n```\na ''' b\n```\n\n" + words(9) + "\n"},
      {"no title uses the URL", std::nullopt, {p(body)}, "# https://example.org/p" + head + body + "\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PageCapture capture;
    capture.title = c.title;
    capture.blocks = c.blocks;
    // The result is an optional, so a page that wrongly appears and one that is wrongly missing
    // both fail here.
    EXPECT_EQ(build_page_text(capture, url, "2026-01-02"), c.expected);
  }
}

TEST(BuildPageText, StopsAfterOneMebibyte) {
  PageCapture capture;
  const std::string big(600000, 'x');
  // Each block is 600,050 characters long: the run of x, a space, and ten words taking 49. One
  // stays below 1,048,576 and two pass it. The ten words are needed because the long run may count
  // as a single word, which could leave the page under the minimum.
  for (int i = 0; i < 4; ++i) capture.blocks.push_back({big + " " + words(10), BlockKind::paragraph, 0, {}});
  const auto text = build_page_text(capture, "https://e.org/", "2026-01-02");
  ASSERT_TRUE(text);
  // The second block passes the mark; the third is never written.
  EXPECT_GT(text->size(), 1048576u);
  // Three blocks would come to more than 1,800,000 characters, so staying below that shows that
  // writing stopped after the second.
  EXPECT_LT(text->size(), 3 * 600000u);
}

}  // namespace
}  // namespace vask
