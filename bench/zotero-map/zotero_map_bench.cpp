// card_item_data of 5,000 cards; parse_note_html + note_markdown of a 1 MiB note against a
// bare tokenizer pass; markdown_to_html of 5,000 notes against the cmark-gfm program given
// the same texts as one file.   zotero_map_bench <scratch folder>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>

#include "core/html/tokenizer.hpp"
#include "core/zotero/card_item.hpp"
#include "core/zotero/note_html.hpp"
#include "core/zotero/note_writer.hpp"

namespace {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace vask;
using namespace vask::zotero;

// Sets three conversions against baselines timed in the same run: cards mapped to items through
// one shared index or one look-up at a time, a large HTML note turned into Markdown or merely
// tokenized, and Markdown notes turned into HTML here or by an outside program. The inputs are
// built from counters and fixed text, so they are the same every time. The work done in this
// process adds its result sizes to two totals, members and length, which decide the exit code and
// so give every result a use.
double time_ms(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The run counts used here, 5 and 9, are odd, so the element picked is the true middle. An empty
// vector has no middle to return.
double median(std::vector<double> runs) {
  std::sort(runs.begin(), runs.end());
  return runs[runs.size() / 2];
}

// The cheapest sink possible: it counts callbacks and keeps nothing, so a pass over it costs
// little beyond the tokenizer itself. Every start tag gets the same answer, whatever its name.
class NullSink final : public HtmlSink {
 public:
  std::size_t tokens = 0;
  HtmlContent start_tag(std::string_view, const std::vector<HtmlAttribute>&, bool) override {
    ++tokens;
    return HtmlContent::normal;
  }
  void end_tag(std::string_view) override { ++tokens; }
  void text(std::string_view) override { ++tokens; }
};

// Keeps a copy of every token's text: what any tree that owns its texts pays at least.
class CopySink final : public HtmlSink {
 public:
  // One string per start tag name and per text run, instead of one shared buffer, so the pass pays
  // for separate strings as a tree would. Attributes and end tags are left out.
  std::vector<std::string> texts;
  HtmlContent start_tag(std::string_view name, const std::vector<HtmlAttribute>&, bool) override {
    texts.emplace_back(name);
    return HtmlContent::normal;
  }
  void end_tag(std::string_view) override {}
  void text(std::string_view characters) override { texts.emplace_back(characters); }
};

// A card note as people write them: a heading, prose with emphasis and links, a list, now
// and then a table or a struck-through line.
std::string make_note(int i) {
  std::string note = "## Reading " + std::to_string(i) + "\n\nThe paper argues that **soil carbon** responds to "
                     "*warming* faster than expected; see [the data](https://example.test/d/" + std::to_string(i) +
                     ") and `model.run()`.\n\n- first point\n- second point with ~~old~~ new text\n";
  // The extras depend on the number alone: note 5 gets the table, note 3 the quotation, note 15
  // both and note 1 neither.
  if (i % 5 == 0) note += "\n| site | value |\n|---|---|\n| A | 1.5 |\n| B | 2.0 |\n";
  if (i % 3 == 0) note += "\n> A quoted remark that runs over\n> two lines.\n";
  return note;
}

// A long Zotero note: headings, paragraphs with inline markup and links, lists, tables,
// quotations and code, up to `size` bytes.
std::string make_note_html(std::size_t size) {
  std::string html = "<div data-schema-version=\"9\">";
  const std::string section =
      "<h2>Section</h2><p>Lorem ipsum <strong>dolor</strong> sit amet, <em>consectetur</em> adipiscing &amp; elit "
      "<a href=\"https://example.test/ref\">a reference</a> sed do eiusmod<br>tempor incididunt.</p>"
      "<ul><li>First item</li><li>Second <code>x &lt; y</code> item<ol><li>nested</li></ol></li></ul>"
      "<blockquote><p>A quoted line of text.</p></blockquote><table><tbody><tr><td>a</td><td>b</td></tr>"
      "<tr><td>1</td><td>2</td></tr></tbody></table><pre>  code line\n  next</pre>\n";
  while (html.size() < size) html += section;
  return html + "</div>";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: zotero_map_bench <scratch folder>\n";
    return 2;
  }
  // The folder has to exist already: notes.md is written into it, but nothing here creates it.
  const fs::path scratch = argv[1];

  // 5,000 cards of every kind, each connected to two others, a third of them in groups.
  std::vector<LoadedCard> cards;
  Link link{{LibraryRef::Type::User, 1}, "SPACE", {}};
  Layout layout;
  State state;
  // The two maps mirror each other, card12 to K12 and K12 back to card12, and are filled together
  // in the loop below.
  std::map<std::string, std::string> card_to_item, item_to_card;
  const std::set<std::string> space_collections{"SPACE"};
  const std::map<std::string, std::string> collection_names;
  bool link_dirty = false, layout_dirty = false;
  constexpr int kCards = 5000;
  // Each group also gets its own entry in the link, g7 going with SUB7.
  for (int g = 0; g < 50; ++g) {
    layout.groups.push_back(Group{.id = "g" + std::to_string(g), .name = "Group"});
    link.groups["g" + std::to_string(g)] = "SUB" + std::to_string(g);
  }
  for (int i = 0; i < kCards; ++i) {
    Card card;
    card.id = "card" + std::to_string(i);
    card.kind = static_cast<CardKind>(i % 6);
    card.title = "A title for card " + std::to_string(i);
    card.url = "https://example.test/page/" + std::to_string(i);
    card.site = "Example";
    card.quote = "A quoted sentence.\n\nAnd a second paragraph.";
    card.note = make_note(i);
    card.topics = {"soil", "carbon", "topic" + std::to_string(i % 40)};
    // The remainder wraps the ends round, so that each connection names a card that exists:
    // card4999 is connected to card0 and card6.
    card.connections = {"card" + std::to_string((i + 1) % kCards), "card" + std::to_string((i + 7) % kCards)};
    // The raw string pieces join into the text of one JSON object; for card 12 its DOI reads
    // 10.1000/12.
    card.zotero_fields = R"({"DOI":"10.1000/)" + std::to_string(i) + R"(","creators":[{"creatorType":"author","name":"X"}]})";
    // 1,667 cards pass the test, and as 3 and 50 share no factor they spread over all 50 groups,
    // 33 or 34 in each: card51 goes to group 1, card150 to group 0.
    if (i % 3 == 0) layout.groups[i % 50].cards.push_back(card.id);
    card_to_item[card.id] = "K" + std::to_string(i);
    item_to_card["K" + std::to_string(i)] = card.id;
    // Has to come last, as the card is moved from here. Inside braces the values are evaluated
    // left to right, so the file name is built from the id before the move empties it.
    cards.push_back({card.id + ".md", std::move(card)});
  }
  MapContext context{.cards = cards, .link = link, .layout = layout, .state = state, .card_to_item = card_to_item,
                     .item_to_card = item_to_card, .space_collections = space_collections,
                     .collection_names = collection_names, .link_dirty = link_dirty, .layout_dirty = layout_dirty,
                     .known_item_data = {}, .new_group_id = {}};
  std::vector<double> item_runs, single_runs;
  std::size_t members = 0;
  for (int run = 0; run < 5; ++run) {
    item_runs.push_back(time_ms([&] {
      // The index is built inside the timed block, so its own cost counts in the figure for all
      // the cards.
      const CardItemIndex index(context);
      for (const auto& loaded : cards) members += index.data(loaded.card.id)->size();
    }));
    single_runs.push_back(time_ms([&] {
      for (const auto& loaded : cards) members += card_item_data(context, loaded.card.id)->size();
    }));
  }
  std::printf("zotero-map: card_item_data of %d cards through one index: %.1f ms (target < 150 ms)\n", kCards,
              median(item_runs));
  std::printf("zotero-map: the same as %d single look-ups, each scanning the cards: %.1f ms\n", kCards,
              median(single_runs));

  const std::string html = make_note_html(1024 * 1024);
  std::vector<double> bare_runs, copy_runs, markdown_runs;
  std::size_t length = 0;
  for (int run = 0; run < 9; ++run) {
    bare_runs.push_back(time_ms([&] {
      NullSink sink;
      tokenize_html(html, sink);
      length += sink.tokens;
    }));
    copy_runs.push_back(time_ms([&] {
      CopySink sink;
      tokenize_html(html, sink);
      length += sink.texts.size();
    }));
    // Parsing, rendering and freeing the parsed note are all timed, since the temporaries die
    // inside the block.
    markdown_runs.push_back(time_ms([&] { length += note_markdown(parse_note_html(html)).size(); }));
  }
  const double bare = median(bare_runs), markdown = median(markdown_runs);
  std::printf("zotero-map: note_markdown of a 1 MiB note: %.1f ms (target < 50 ms)\n", markdown);
  std::printf("zotero-map: note_markdown against a bare tokenizer pass (%.1f ms): ratio %.2f (target <= 3)\n", bare,
              markdown / bare);
  std::printf("zotero-map: a pass that only copies each token's text: %.1f ms, %.2fx the bare pass\n",
              median(copy_runs), median(copy_runs) / bare);

  std::vector<std::string> notes;
  std::string joined;
  for (int i = 0; i < kCards; ++i) {
    notes.push_back(make_note(i));
    // The blank line keeps a note that ends in a list or quotation apart from the heading of the
    // next one.
    joined += notes.back() + "\n\n";
  }
  const fs::path input = scratch / "notes.md";
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // cmark-gfm reads it.
  std::ofstream(input) << joined;
  const std::string command = "cmark-gfm -e table -e strikethrough --unsafe '" + input.string() + "' > /dev/null";
  std::vector<double> ours_runs, program_runs;
  for (int run = 0; run < 5; ++run) {
    ours_runs.push_back(time_ms([&] {
      for (const auto& note : notes) length += markdown_to_html(note).size();
    }));
    // This side also pays for starting a shell and the program and for reading the file, but it
    // does so once for all the notes.
    program_runs.push_back(time_ms([&] {
      if (std::system(command.c_str()) != 0) std::cerr << "cmark-gfm failed\n";
    }));
  }
  const double ours = median(ours_runs), program = median(program_runs);
  std::printf("zotero-map: markdown_to_html of %d notes: %.1f ms; the cmark-gfm program on the same texts %.1f ms; "
              "ratio %.2f (target <= 1.5)\n",
              kCards, ours, program, ours / program);
  // Fails only when both totals are zero, that is, when no conversion produced anything.
  return members + length == 0 ? 1 : 0;
}
