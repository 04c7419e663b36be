// Zotero note HTML read back: a small tree of nodes built from the HTML tokenizer's tokens
// alone (no tree builder, no implied end tags), and its Markdown and plain text.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/html/tokenizer.hpp"

namespace vask::zotero {

struct NoteNode {
  enum class Kind { text, element };
  Kind kind = Kind::text;
  std::string text;  // a text node's characters, references decoded
  std::string name;  // an element's lower-case tag name
  std::optional<std::string> href;
  std::vector<NoteNode> children;

  static NoteNode text_node(std::string text);
  static NoteNode element(std::string name, std::optional<std::string> href = std::nullopt,
                          std::vector<NoteNode> children = {});
  bool is_element(std::string_view tag) const { return kind == Kind::element && name == tag; }
  bool operator==(const NoteNode&) const = default;
};

// Elements nest at most this deep; deeper start tags are dropped like self-closing ones, so
// that a hostile note can't exhaust the stack of the recursive renderers.
inline constexpr std::size_t kNoteDepthLimit = 256;

// The token sink. It never switches the tokenizer's state: markup inside script or style is
// read like any other, and its text dropped.
class NoteSink final : public HtmlSink {
 public:
  HtmlContent start_tag(std::string_view name, const std::vector<HtmlAttribute>& attributes,
                        bool self_closing) override;
  void end_tag(std::string_view name) override;
  void text(std::string_view characters) override;
  // Closes what is still open and hands over the top-level nodes.
  std::vector<NoteNode> finish();

 private:
  struct Open {
    std::string name;
    std::optional<std::string> href;
    std::size_t first_child;  // where its children start in `finished_`
  };
  void append(NoteNode node);
  void pop_one();
  std::vector<Open> open_;
  // Finished nodes whose parent is still open, then the top level; each element's children
  // move into it once, at its end, in one allocation.
  std::vector<NoteNode> finished_;
  std::size_t hidden_open_ = 0;
};

// Never fails: any text gives a list, possibly empty. Blank top-level text is dropped and a
// lone html, body or div wrapper is unwrapped.
std::vector<NoteNode> parse_note_html(std::string_view html);

// The blocks of `note_blocks`, joined with one empty line.
std::string note_markdown(const std::vector<NoteNode>& nodes);
std::vector<std::string> note_blocks(const std::vector<NoteNode>& nodes);
void note_inline(const std::vector<NoteNode>& nodes, std::string& out);
// Text without markup: br a line feed, block elements as paragraphs, white space collapsed
// within lines, the whole trimmed.
std::string note_text(const std::vector<NoteNode>& nodes);

}  // namespace vask::zotero
