// Zotero note HTML read back: a small tree of nodes built from the HTML tokenizer's tokens
// alone (no tree builder, no implied end tags), and its Markdown and plain text.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/html/tokenizer.hpp"

namespace vask::zotero {

// One node of a `NoteTree`. Its texts and children live in the tree, so a node is valid only
// while its tree is. Lengths are kept in 32 bits to keep a node small: the tree of a long
// note is mostly nodes.
class NoteNode {
 public:
  enum class Kind : std::uint8_t { text, element };
  static NoteNode text_node(std::string_view text);
  static NoteNode element(std::string_view name, std::optional<std::string_view> href = std::nullopt,
                          std::span<const NoteNode> children = {});

  Kind kind() const { return kind_; }
  // A text node's characters, references decoded; an element's lower-case tag name.
  std::string_view text() const { return {chars_, size_}; }
  std::string_view name() const { return {chars_, size_}; }
  std::optional<std::string_view> href() const {
    if (!has_href_) return std::nullopt;
    return std::string_view(href_, href_size_);
  }
  std::span<const NoteNode> children() const { return {children_, child_count_}; }

  bool is_element(std::string_view tag) const { return kind_ == Kind::element && name() == tag; }
  // Compares the whole subtree.
  bool operator==(const NoteNode& other) const;

 private:
  const char* chars_ = nullptr;
  const char* href_ = nullptr;
  const NoteNode* children_ = nullptr;
  std::uint32_t size_ = 0, href_size_ = 0, child_count_ = 0;
  Kind kind_ = Kind::text;
  bool has_href_ = false;
};

// The parsed note. Nodes and texts live in a few large blocks (each element's children side
// by side), so a note costs a handful of allocations however long it is. Moving keeps the
// nodes where they are; copying is not offered.
class NoteTree {
 public:
  NoteTree() = default;
  NoteTree(NoteTree&&) noexcept = default;
  NoteTree& operator=(NoteTree&&) noexcept = default;
  NoteTree(const NoteTree&) = delete;
  NoteTree& operator=(const NoteTree&) = delete;

  // The top-level nodes.
  std::span<const NoteNode> nodes() const { return roots_; }
  operator std::span<const NoteNode>() const { return roots_; }
  auto begin() const { return roots_.begin(); }
  auto end() const { return roots_.end(); }
  std::size_t size() const { return roots_.size(); }
  bool empty() const { return roots_.empty(); }
  const NoteNode& operator[](std::size_t i) const { return roots_[i]; }

 private:
  friend class NoteSink;
  std::vector<std::unique_ptr<std::byte[]>> blocks_;
  std::span<const NoteNode> roots_;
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
  // Closes what is still open and hands over the tree.
  NoteTree finish();

 private:
  struct Open {
    std::string_view name;
    std::optional<std::string_view> href;
    std::size_t first_child;  // where its children start in `pending_`
  };
  void* allocate(std::size_t size, std::size_t alignment);
  std::string_view keep(std::string_view text);
  void pop_one();
  // Moves pending_[from, end) into the tree's blocks.
  std::span<const NoteNode> settle(std::size_t from);
  std::vector<Open> open_;
  // Finished nodes whose parent is still open, then the top level.
  std::vector<NoteNode> pending_;
  NoteTree tree_;
  std::byte* free_ = nullptr;
  std::size_t left_ = 0;
  std::size_t block_size_ = 0;
  std::size_t hidden_open_ = 0;
};

// Never fails: any text gives a tree, possibly empty. Blank top-level text is dropped and a
// lone html, body or div wrapper is unwrapped.
NoteTree parse_note_html(std::string_view html);

// The blocks of `note_blocks`, joined with one empty line.
std::string note_markdown(std::span<const NoteNode> nodes);
std::vector<std::string> note_blocks(std::span<const NoteNode> nodes);
void note_inline(std::span<const NoteNode> nodes, std::string& out);
// Text without markup: br a line feed, block elements as paragraphs, white space collapsed
// within lines, the whole trimmed.
std::string note_text(std::span<const NoteNode> nodes);

}  // namespace vask::zotero
