/*
 * Checks the way from a note's HTML to the text on a card: parse_note_html builds a NoteTree,
 * which note_markdown and note_text then render. Parser tests copy the nodes into plain Tree
 * values, so that expected trees can be written in tables and compared as a whole. The rendering
 * tests compare the final strings, including those for untidy HTML and for text that resembles
 * Markdown.
 */
#include "core/zotero/note_html.hpp"

#include <gtest/gtest.h>

#include <ostream>

namespace vask::zotero {
namespace {

using Node = NoteNode;

// An owned copy of a parsed tree, to write expected trees in the tables.
struct Tree {
  bool element = false;
  // Holds the tag name of an element and otherwise the characters of a text node; the flag above
  // decides which.
  std::string text_or_name;
  std::optional<std::string> href;
  std::vector<Tree> children;
  bool operator==(const Tree&) const = default;
};

// GoogleTest finds this function by its name and argument type, so a failed comparison prints
// readable trees.
void PrintTo(const Tree& tree, std::ostream* out) {
  if (!tree.element) {
    *out << '"' << tree.text_or_name << '"';
    return;
  }
  *out << tree.text_or_name;
  if (tree.href) *out << "[href=" << *tree.href << "]";
  *out << "(";
  for (std::size_t i = 0; i < tree.children.size(); ++i) {
    if (i > 0) *out << ", ";
    PrintTo(tree.children[i], out);
  }
  *out << ")";
}

// The recursion ends at nodes without children. Names and texts are copied into strings, so the
// result does not depend on the parsed tree.
std::vector<Tree> owned(std::span<const Node> nodes) {
  std::vector<Tree> trees;
  for (const auto& node : nodes) {
    const bool element = node.kind() == Node::Kind::element;
    const auto href = node.href();
    trees.push_back({element, std::string(element ? node.name() : node.text()),
                     href ? std::optional<std::string>(*href) : std::nullopt, owned(node.children())});
  }
  return trees;
}

Tree text(std::string t) { return {false, std::move(t), std::nullopt, {}}; }
Tree el(std::string name, std::vector<Tree> children = {}, std::optional<std::string> href = std::nullopt) {
  return {true, std::move(name), std::move(href), std::move(children)};
}

TEST(ParseNoteHtml, BuildsTheTreeFromTokensAlone) {
  struct Case {
    std::string html;
    std::vector<Tree> nodes;
  };
  // A html, body or div wrapper around the whole note disappears, but a div next to other blocks
  // stays. Blank text between blocks is dropped, while the blank inside a paragraph is kept. A
  // closing tag also closes what is open inside its element, so in the row with 1, 2 and 3 the
  // last text lands outside both b and i. The text of style, script and title is left out.
  const std::vector<Case> cases = {
      {"", {}},
      {" \n \n", {}},
      {"<p>alpha</p>", {el("p", {text("alpha")})}},
      {"<div><p>a</p> <p>b</p></div>", {el("p", {text("a")}), el("p", {text("b")})}},
      {"<html><body>\n<div><p>a</p></div></body></html>", {el("p", {text("a")})}},
      {"<div>x</div><p>y</p>", {el("div", {text("x")}), el("p", {text("y")})}},
      {"<p>a<br>b</p>", {el("p", {text("a"), el("br"), text("b")})}},
      {"<p>a<br/>b</p>", {el("p", {text("a"), el("br"), text("b")})}},
      {"<span/>after", {text("after")}},
      {"</i><p>x</p>", {el("p", {text("x")})}},
      {"<b>1<i>2</b>3", {el("b", {text("1"), el("i", {text("2")})}), text("3")}},
      {"<p>open", {el("p", {text("open")})}},
      {"<style>p{}</style><p>x</p>", {el("style"), el("p", {text("x")})}},
      {"<head><title>T</title></head><script>x <i>y</i></script>",
       {el("head", {el("title")}), el("script", {el("i")})}},
      {"<p>a</p>\n\n<p> </p>", {el("p", {text("a")}), el("p", {text(" ")})}},
      {"<a href=\"a?b&amp;c\" title=t>x</a><img src=i.png>", {el("a", {text("x")}, "a?b&c"), el("img")}},
      {"loose <p>x</p>", {text("loose "), el("p", {text("x")})}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(owned(parse_note_html(c.html)), c.nodes);
  }
}

// The tree owns its texts: it outlives the HTML it came from and keeps its nodes when moved.
TEST(ParseNoteHtml, TreeOwnsItsTexts) {
  std::string html = "<p>alpha <a href=\"https://a.test/\">link</a></p><ul><li>item</li></ul>";
  NoteTree parsed = parse_note_html(html);
  // Overwriting the source would garble any node that still pointed into it.
  std::fill(html.begin(), html.end(), 'x');
  const NoteTree moved = std::move(parsed);
  EXPECT_EQ(owned(moved), (std::vector<Tree>{el("p", {text("alpha "), el("a", {text("link")}, "https://a.test/")}),
                                             el("ul", {el("li", {text("item")})})}));
  EXPECT_EQ(note_markdown(moved), "alpha [link](https://a.test/)\n\n- item");
}

TEST(NoteMarkdown, RendersTheBlocksAndInlines) {
  struct Case {
    std::string html;
    std::string markdown;
  };
  // An empty list item produces no line but still uses up its number, so the third item is
  // numbered 3. A nested list is indented by the width of its parent's marker, three characters
  // under a numbered item and two under a bullet. A break inside a heading becomes a blank because
  // the heading must stay on one line. A link whose label equals its address is written in the
  // short angle form.
  const std::vector<Case> cases = {
      {"<p>First</p><p>Second <b>bold</b> and <i>it</i></p>", "First\n\nSecond **bold** and *it*"},
      {"<p><b> </b>x</p>", "x"},
      {"<h2>A<br>B</h2>", "## A B"},
      {"<ol><li>one</li><li></li><li>three<ul><li>sub</li></ul></li></ol>", "1. one\n3. three\n   - sub"},
      {"<ul><li><p>a</p><p>b</p></li></ul>", "- a\n  b"},
      {"<ul><li>a<li>b</ul>", "- a\n  b"},
      {"<table><thead><tr><th>A</th><th>B</th></tr></thead><tbody><tr><td>1</td><td></td></tr></tbody></table>",
       "A | B\n1 | "},
      {"<blockquote><p>a</p><p>b</p></blockquote>", "> a\n>\n> b"},
      {"<pre>  x\n\n</pre>", "```\n  x\n```"},
      {"<pre></pre>", "```\n\n```"},
      {"<a href=\"https://a.test/b\">https://a.test/b</a>", "<https://a.test/b>"},
      {"<a href=\"https://a.test/b\">see</a>", "[see](https://a.test/b)"},
      {"<a>label</a>", "label"},
      {"<p>x</p><style>.a{}</style><script>b()</script>", "x"},
      {"<span>a</span><span>b</span>", "ab"},
      {"<p>a  \n  b</p>", "a b"},
      {"<div/>", ""},
      {"a<br/>b", "a\nb"},
      {"<p>x <h7>inline</h7> y</p>", "x inline y"},
      {"<hr><p>~~s~~</p><p><s>gone</s> <code>a*b</code></p>", "---\n\n~~s~~\n\n~~gone~~ `a*b`"},
      {"<tr><td>outside</td></tr>", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(note_markdown(parse_note_html(c.html)), c.markdown);
  }
}

// Zotero's text stays text in the card: nothing in a note becomes HTML, a link or a reference
// when the board renders the card's Markdown.
TEST(NoteMarkdown, NoteTextNeverBecomesMarkup) {
  struct Case {
    std::string html;
    std::string markdown;
  };
  // Escapes appear only where the renderer would otherwise see markup: an ampersand is escaped
  // before something that reads as an entity, but not when it stands alone. A link with a
  // javascript, data or relative address keeps just its label, while https, mailto and zotero
  // addresses stay links. Blanks, parentheses and angle brackets in an address are
  // percent-encoded, so they cannot end the link early. A code fence is one backtick longer than
  // the longest run inside, so three in the text need four around it.
  const std::vector<Case> cases = {
      {"<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>", "\\<script>alert(1)\\</script>"},
      {"<p>a &amp;amp; b &amp; c &amp;#60;</p>", "a \\&amp; b & c \\&#60;"},
      {"<p>[x](javascript:alert(1))</p>", "\\[x](javascript:alert(1))"},
      {"<p>\\&lt;img&gt; and \\</p><p>\\a</p>", "\\\\\\<img> and \\\\\n\n\\a"},
      {"<a href=\"javascript:alert(1)\">click</a>", "click"},
      {"<a href=\" JavaScript:x\">JavaScript:x</a>", "JavaScript:x"},
      {"<a href=\"a/b\">a/b</a>", "a/b"},
      {"<a href=\"data:text/html,x\">d</a>", "d"},
      {"<a href=\"https://a.test/x y)(<\">t</a>", "[t](https://a.test/x%20y%29%28%3C)"},
      {"<p><a href=\"mailto:a@b.test\">mail</a> <a href=\"zotero://select/items/K\">item</a></p>",
       "[mail](mailto:a@b.test) [item](zotero://select/items/K)"},
      {"<code>a`&lt;b&gt;`</code>", "`` a`<b>` ``"},
      {"<code><p>a</p><p>&lt;i&gt;</p></code>", "`a  <i>`"},
      {"<pre>```\n&lt;script&gt;</pre>", "````\n```\n<script>\n````"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(note_markdown(parse_note_html(c.html)), c.markdown);
  }
}

// Tags beyond the limit add no further levels, and the text after them is still kept at the
// deepest one. The tree is walked with a loop, and each level must hold exactly one child for the
// count to equal the depth.
TEST(ParseNoteHtml, DeepNestingStopsAtTheDepthLimit) {
  std::string html;
  for (int i = 0; i < 100000; ++i) html += "<span>";
  html += "deep";
  const auto nodes = parse_note_html(html);
  std::size_t depth = 0;
  ASSERT_FALSE(nodes.empty());
  for (const Node* node = &nodes[0]; node->kind() == Node::Kind::element; node = &node->children()[0]) {
    ASSERT_EQ(node->children().size(), 1u);
    ++depth;
  }
  EXPECT_EQ(depth, kNoteDepthLimit);
  EXPECT_EQ(note_markdown(nodes), "deep");
  EXPECT_EQ(note_text(nodes), "deep");
}

// Paragraphs are separated by one blank line and a br gives a single line break. Runs of
// whitespace shrink to one blank, and a blank paragraph adds no extra gap. Entities are decoded
// and, unlike in Markdown, nothing is escaped afterwards.
TEST(NoteText, PlainTextOfNodes) {
  struct Case {
    std::string html;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"<p>one</p><p>two<br>lines</p>", "one\n\ntwo\nlines"},
      {"  a   <b>b</b>\t c ", "a b c"},
      {"<span>x</span><p> </p><p>y</p>", "x\n\ny"},
      {"<p>&lt;tag&gt; &amp;</p>", "<tag> &"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.html);
    EXPECT_EQ(note_text(parse_note_html(c.html)), c.text);
  }
}

}  // namespace
}  // namespace vask::zotero
