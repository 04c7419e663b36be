#include "core/zotero/note_html.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <type_traits>

#include "core/zotero/map_text.hpp"

namespace vask::zotero {

NoteNode NoteNode::text_node(std::string_view text) {
  NoteNode node;
  node.chars_ = text.data();
  node.size_ = static_cast<std::uint32_t>(text.size());
  return node;
}

NoteNode NoteNode::element(std::string_view name, std::optional<std::string_view> href,
                           std::span<const NoteNode> children) {
  NoteNode node = text_node(name);
  node.kind_ = Kind::element;
  if (href) {
    node.has_href_ = true;
    node.href_ = href->data();
    node.href_size_ = static_cast<std::uint32_t>(href->size());
  }
  node.children_ = children.data();
  node.child_count_ = static_cast<std::uint32_t>(children.size());
  return node;
}

bool NoteNode::operator==(const NoteNode& other) const {
  const auto mine = children(), theirs = other.children();
  return kind_ == other.kind_ && text() == other.text() && href() == other.href() &&
         std::equal(mine.begin(), mine.end(), theirs.begin(), theirs.end());
}

namespace {

template <std::size_t N>
bool is_one_of(std::string_view name, const std::array<std::string_view, N>& names) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

constexpr std::array<std::string_view, 8> kVoidNames = {"br", "hr", "img", "col", "wbr", "meta", "link", "input"};
constexpr std::array<std::string_view, 4> kHiddenNames = {"head", "style", "title", "script"};
constexpr std::array<std::string_view, 18> kBlockNames = {"p",  "h1", "h2", "h3",  "h4",  "h5",    "h6",
                                                          "ul", "ol", "li", "hr",  "tr",  "div",   "pre",
                                                          "table", "section", "article", "blockquote"};

bool is_void_name(std::string_view name) {
  if (name.size() < 2 || name.size() > 5) return false;
  return is_one_of(name, kVoidNames);
}

bool is_hidden_name(std::string_view name) {
  if (name.size() < 4 || name.size() > 6) return false;
  return is_one_of(name, kHiddenNames);
}

bool is_block_name(std::string_view name) {
  switch (name.size()) {
    case 1:
      return name[0] == 'p';
    case 2:
      return (name[0] == 'h' && name[1] >= '1' && name[1] <= '6') || name == "ul" || name == "ol" || name == "li" ||
             name == "hr" || name == "tr";
    case 3:
      return name == "div" || name == "pre";
    case 5:
    case 7:
    case 10:
      return is_one_of(name, kBlockNames);
    default:
      return false;
  }
}

bool is_block(const NoteNode& node) { return node.kind() == NoteNode::Kind::element && is_block_name(node.name()); }

}  // namespace

static_assert(std::is_trivially_copyable_v<NoteNode> && std::is_trivially_destructible_v<NoteNode>,
              "nodes are copied into raw blocks and never destroyed one by one");

HtmlContent NoteSink::start_tag(std::string_view name, const std::vector<HtmlAttribute>& attributes,
                                bool self_closing) {
  std::optional<std::string_view> href;
  for (const auto& attribute : attributes)
    if (attribute.name == "href") {
      href = keep(attribute.value);
      break;
    }
  if (is_void_name(name)) {
    pending_.push_back(NoteNode::element(keep(name), href));
  } else if (!self_closing && open_.size() < kNoteDepthLimit) {
    if (is_hidden_name(name)) ++hidden_open_;
    open_.push_back({keep(name), href, pending_.size()});
  }
  return HtmlContent::normal;
}

void NoteSink::end_tag(std::string_view name) {
  const auto found =
      std::find_if(open_.rbegin(), open_.rend(), [&](const Open& open) { return open.name == name; });
  if (found == open_.rend()) return;
  const std::size_t depth = static_cast<std::size_t>(found - open_.rbegin()) + 1;
  for (std::size_t i = 0; i < depth; ++i) pop_one();
}

void NoteSink::text(std::string_view characters) {
  if (hidden_open_ > 0) return;
  pending_.push_back(NoteNode::text_node(keep(characters)));
}

// A bump allocator over blocks that never move; each block is twice the last, so a long note
// takes a few allocations.
void* NoteSink::allocate(std::size_t size, std::size_t alignment) {
  auto pad = static_cast<std::size_t>(-reinterpret_cast<std::uintptr_t>(free_) & (alignment - 1));
  if (size + pad > left_) {
    static constexpr std::size_t kFirstBlock = 16 * 1024;
    block_size_ = std::max(size, block_size_ == 0 ? kFirstBlock : 2 * block_size_);
    // operator new[] aligns for every fundamental type, which covers the nodes.
    tree_.blocks_.push_back(std::make_unique_for_overwrite<std::byte[]>(block_size_));
    free_ = tree_.blocks_.back().get();
    left_ = block_size_;
    pad = 0;
  }
  std::byte* const at = free_ + pad;
  free_ = at + size;
  left_ -= size + pad;
  return at;
}

std::string_view NoteSink::keep(std::string_view text) {
  if (text.empty()) return {};
  char* const kept = static_cast<char*>(allocate(text.size(), 1));
  std::copy(text.begin(), text.end(), kept);
  return {kept, text.size()};
}

std::span<const NoteNode> NoteSink::settle(std::size_t from) {
  const std::size_t count = pending_.size() - from;
  if (count == 0) return {};
  auto* const nodes = static_cast<NoteNode*>(allocate(count * sizeof(NoteNode), alignof(NoteNode)));
  std::uninitialized_copy(pending_.begin() + static_cast<std::ptrdiff_t>(from), pending_.end(), nodes);
  pending_.resize(from);
  return {nodes, count};
}

void NoteSink::pop_one() {
  const Open open = open_.back();
  open_.pop_back();
  if (is_hidden_name(open.name)) --hidden_open_;
  const std::span<const NoteNode> children = settle(open.first_child);
  pending_.push_back(NoteNode::element(open.name, open.href, children));
}

NoteTree NoteSink::finish() {
  while (!open_.empty()) pop_one();
  const auto blank = [](const NoteNode& node) { return node.kind() == NoteNode::Kind::text && is_blank(node.text()); };
  std::erase_if(pending_, blank);
  while (pending_.size() == 1 &&
         (pending_[0].is_element("html") || pending_[0].is_element("body") || pending_[0].is_element("div"))) {
    const std::span<const NoteNode> children = pending_[0].children();
    pending_.assign(children.begin(), children.end());
    std::erase_if(pending_, blank);
  }
  tree_.roots_ = settle(0);
  free_ = nullptr;
  left_ = 0;
  block_size_ = 0;
  hidden_open_ = 0;
  NoteTree done = std::move(tree_);
  tree_ = NoteTree();
  return done;
}

NoteTree parse_note_html(std::string_view html) {
  NoteSink sink;
  tokenize_html(html, sink);
  return sink.finish();
}

// ---- Markdown -------------------------------------------------------------------------
//
// What comes from Zotero is text, never markup for the board: "<", "[", an "&" that could
// start a character reference and a backslash that could cancel one of these escapes are
// escaped; link targets keep only the schemes a note may open, and code keeps its content
// from closing its own fence.

namespace {

bool is_ascii_punctuation(char c) {
  return (c >= '!' && c <= '/') || (c >= ':' && c <= '@') || (c >= '[' && c <= '`') || (c >= '{' && c <= '~');
}

bool is_ascii_alnum(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// A text node's inline Markdown: white space runs as one blank (a leading one dropped after
// a blank or a line break), the escapes above.
void append_text(std::string_view text, std::string& out) {
  const std::size_t size = text.size();
  std::size_t i = 0;
  while (i < size) {
    const auto [c, length] = code_point_at(text, i);
    if (is_white_code_point(c)) {
      std::size_t j = i + length;
      while (j < size) {
        const auto [d, next] = code_point_at(text, j);
        if (!is_white_code_point(d)) break;
        j += next;
      }
      if (i > 0 || !(out.empty() || out.back() == ' ' || out.back() == '\n')) out += ' ';
      i = j;
      continue;
    }
    const char byte = text[i];
    const bool last = i + length == size;
    if (byte == '<' || byte == '[' || (byte == '&' && (last || is_ascii_alnum(text[i + 1]) || text[i + 1] == '#')) ||
        (byte == '\\' && (last || is_ascii_punctuation(text[i + 1]))))
      out += '\\';
    // The run up to the next blank or character that may need escaping goes in one piece.
    std::size_t j = i + length;
    while (j < size) {
      const auto next = static_cast<unsigned char>(text[j]);
      if (next >= 0x80 || next <= 0x20 || next == '<' || next == '[' || next == '&' || next == '\\') break;
      ++j;
    }
    out.append(text.substr(i, j - i));
    i = j;
  }
}

bool has_safe_scheme(std::string_view target) {
  const std::size_t colon = target.find(':');
  if (colon == std::string_view::npos || colon > 6) return false;
  char scheme[6];
  for (std::size_t i = 0; i < colon; ++i) {
    const char c = target[i];
    if (!is_ascii_alnum(c) && c != '+' && c != '-' && c != '.') return false;
    scheme[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
  const std::string_view name(scheme, colon);
  return name == "http" || name == "https" || name == "mailto" || name == "zotero";
}

// Characters that would end a link destination or an autolink early.
void append_target(std::string_view target, std::string& out) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : target) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F || c == '<' || c == '>' || c == '(' || c == ')' || c == '\\') {
      out += '%';
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
}

std::size_t longest_backquote_run(std::string_view text) {
  std::size_t longest = 0, run = 0;
  for (const char c : text) {
    run = c == '`' ? run + 1 : 0;
    longest = std::max(longest, run);
  }
  return longest;
}

void append_code_span(std::string text, std::string& out) {
  // A line ending can't end the span, but an empty line would end the paragraph around it.
  std::replace(text.begin(), text.end(), '\n', ' ');
  const std::size_t fence = longest_backquote_run(text) + 1;
  const bool pad = text.front() == '`' || text.back() == '`';
  out.append(fence, '`');
  if (pad) out += ' ';
  out += text;
  if (pad) out += ' ';
  out.append(fence, '`');
}

// Everything is written straight into the output: a piece that must be trimmed or may come
// out empty is trimmed or taken back where it stands, which spares a string per element.

// Trims out[from, end) in place.
void trim_from(std::string& out, std::size_t from) {
  const std::string_view tail = std::string_view(out).substr(from);
  const std::string_view kept = trim_text(tail);
  if (kept.size() == tail.size()) return;
  if (kept.empty()) {
    out.resize(from);
    return;
  }
  const auto lead = static_cast<std::size_t>(kept.data() - tail.data());
  const std::size_t size = kept.size();
  if (lead > 0) out.erase(from, lead);
  out.resize(from + size);
}

void one_line_from(std::string& out, std::size_t from) {
  trim_from(out, from);
  std::replace(out.begin() + static_cast<std::ptrdiff_t>(from), out.end(), '\n', ' ');
}

void inline_span(std::span<const NoteNode> nodes, std::string& out);

// The nodes' inline Markdown, trimmed; it starts at the returned offset of `out`.
std::size_t inline_trimmed(std::span<const NoteNode> nodes, std::string& out) {
  const std::size_t from = out.size();
  inline_span(nodes, out);
  trim_from(out, from);
  return from;
}

void append_wrapped(std::span<const NoteNode> children, std::string_view mark, std::string& out) {
  const std::size_t start = out.size();
  out += mark;
  if (inline_trimmed(children, out) == out.size()) {
    out.resize(start);
    return;
  }
  out += mark;
}

void append_link(const NoteNode& link, std::string& out) {
  const std::size_t from = inline_trimmed(link.children(), out);
  const std::string_view target = trim_text(link.href().value_or(""));
  if (target.empty() || !has_safe_scheme(target)) return;  // the label alone
  const std::string_view label = std::string_view(out).substr(from);
  if (!label.empty() && label != target) {
    out.insert(from, 1, '[');
    out += "](";
    append_target(target, out);
    out += ')';
  } else {
    out.resize(from);
    out += '<';
    append_target(target, out);
    out += '>';
  }
}

void inline_span(std::span<const NoteNode> nodes, std::string& out) {
  for (const auto& node : nodes) {
    if (node.kind() == NoteNode::Kind::text) {
      append_text(node.text(), out);
      continue;
    }
    const std::string_view name = node.name();
    if (name == "b" || name == "strong") {
      append_wrapped(node.children(), "**", out);
    } else if (name == "i" || name == "em") {
      append_wrapped(node.children(), "*", out);
    } else if (name == "s" || name == "del" || name == "strike") {
      append_wrapped(node.children(), "~~", out);
    } else if (name == "code") {
      if (std::string text = note_text(node.children()); !text.empty()) append_code_span(std::move(text), out);
    } else if (name == "a") {
      append_link(node, out);
    } else if (name == "br") {
      out += '\n';
    } else if (name != "img") {
      inline_span(node.children(), out);
    }
  }
}

void append_raw_text(std::span<const NoteNode> nodes, std::string& out) {
  for (const auto& node : nodes) {
    if (node.kind() == NoteNode::Kind::text)
      out += node.text();
    else if (node.name() == "br")
      out += '\n';
    else
      append_raw_text(node.children(), out);
  }
}

// Blocks written one after another into `out`, `between` each two; a block that comes out
// empty is taken back with its separator.
class BlockWriter {
 public:
  BlockWriter(std::string& out, std::string_view between,
              std::vector<std::pair<std::size_t, std::size_t>>* bounds = nullptr)
      : out(out), between_(between), bounds_(bounds) {}
  std::string& out;

  void open() {
    mark_ = out.size();
    if (count_ > 0) out += between_;
    from_ = out.size();
  }
  void close() {
    if (out.size() == from_) {
      drop();
      return;
    }
    if (bounds_) bounds_->emplace_back(from_, out.size());
    ++count_;
  }
  void drop() { out.resize(mark_); }

 private:
  std::string_view between_;
  std::vector<std::pair<std::size_t, std::size_t>>* bounds_;
  std::size_t count_ = 0, mark_ = 0, from_ = 0;
};

void write_blocks(std::span<const NoteNode> nodes, BlockWriter& blocks);

void find_rows(std::span<const NoteNode> nodes, std::vector<const NoteNode*>& rows) {
  for (const auto& node : nodes) {
    if (node.kind() != NoteNode::Kind::element) continue;
    if (node.name() == "tr")
      rows.push_back(&node);
    else
      find_rows(node.children(), rows);
  }
}

// Rows on their own lines, cells joined with " | ", rows without cells left out.
void table_block(std::span<const NoteNode> children, std::string& out) {
  std::vector<const NoteNode*> rows;
  find_rows(children, rows);
  const std::size_t start = out.size();
  for (const NoteNode* row : rows) {
    const std::size_t row_start = out.size();
    if (out.size() > start) out += '\n';
    bool any = false;
    for (const auto& cell : row->children()) {
      if (!cell.is_element("td") && !cell.is_element("th")) continue;
      if (any) out += " | ";
      any = true;
      const std::size_t from = out.size();
      inline_span(cell.children(), out);
      one_line_from(out, from);
    }
    if (!any) out.resize(row_start);
  }
}

void list_block(const NoteNode& list, std::string& out) {
  const bool ordered = list.name() == "ol";
  const std::size_t start = out.size();
  std::size_t number = 0;
  std::string content;
  for (const auto& item : list.children()) {
    if (!item.is_element("li")) continue;
    ++number;
    content.clear();
    BlockWriter item_blocks(content, "\n");
    write_blocks(item.children(), item_blocks);
    if (is_blank(content)) continue;
    const std::string marker = ordered ? std::to_string(number) + ". " : "- ";
    if (out.size() > start) out += '\n';
    bool first = true;
    for (const auto line : split_lines(content)) {
      if (!first) out += '\n';
      if (first)
        out += marker;
      else if (!line.empty())
        out.append(marker.size(), ' ');
      out += line;
      first = false;
    }
  }
}

void quote_block(std::span<const NoteNode> children, std::string& out) {
  std::string inner;
  BlockWriter inner_blocks(inner, "\n\n");
  write_blocks(children, inner_blocks);
  if (inner.empty()) return;
  bool first = true;
  for (const auto line : split_lines(inner)) {
    if (!first) out += '\n';
    first = false;
    if (line.empty()) {
      out += '>';
    } else {
      out += "> ";
      out += line;
    }
  }
}

void pre_block(std::span<const NoteNode> children, std::string& out) {
  std::string text;
  append_raw_text(children, text);
  while (text.ends_with('\n')) text.pop_back();
  const std::size_t fence = std::max<std::size_t>(3, longest_backquote_run(text) + 1);
  out.append(fence, '`');
  out += '\n';
  out += text;
  out += '\n';
  out.append(fence, '`');
}

void write_blocks(std::span<const NoteNode> nodes, BlockWriter& blocks) {
  std::string& out = blocks.out;
  // The pending inline nodes are the run of nodes [run_start, at).
  std::size_t run_start = 0;
  const auto flush = [&](std::size_t at) {
    if (at > run_start) {
      blocks.open();
      inline_trimmed(nodes.subspan(run_start, at - run_start), out);
      blocks.close();
    }
    run_start = at + 1;
  };
  for (std::size_t at = 0; at < nodes.size(); ++at) {
    const NoteNode& node = nodes[at];
    if (!is_block(node)) continue;
    flush(at);
    const std::string_view name = node.name();
    if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') {
      blocks.open();
      out.append(static_cast<std::size_t>(name[1] - '0'), '#');
      out += ' ';
      const std::size_t from = out.size();
      inline_span(node.children(), out);
      one_line_from(out, from);
      if (out.size() == from)
        blocks.drop();
      else
        blocks.close();
    } else if (name == "ul" || name == "ol" || name == "hr" || name == "pre" || name == "table" || name == "tr" ||
               name == "blockquote") {
      blocks.open();
      if (name == "ul" || name == "ol")
        list_block(node, out);
      else if (name == "hr")
        out += "---";
      else if (name == "pre")
        pre_block(node.children(), out);
      else if (name == "blockquote")
        quote_block(node.children(), out);
      else
        table_block(node.children(), out);
      blocks.close();
    } else {
      write_blocks(node.children(), blocks);
    }
  }
  flush(nodes.size());
}

}  // namespace

void note_inline(std::span<const NoteNode> nodes, std::string& out) { inline_span(nodes, out); }

std::vector<std::string> note_blocks(std::span<const NoteNode> nodes) {
  std::string out;
  std::vector<std::pair<std::size_t, std::size_t>> bounds;
  BlockWriter writer(out, "\n\n", &bounds);
  write_blocks(nodes, writer);
  std::vector<std::string> blocks;
  blocks.reserve(bounds.size());
  for (const auto& [from, to] : bounds) blocks.emplace_back(out, from, to - from);
  return blocks;
}

std::string note_markdown(std::span<const NoteNode> nodes) {
  std::string out;
  BlockWriter writer(out, "\n\n");
  write_blocks(nodes, writer);
  return out;
}

std::string note_text(std::span<const NoteNode> nodes) {
  std::string raw;
  for (const auto& node : nodes) {
    if (node.kind() == NoteNode::Kind::text) {
      raw += node.text();
    } else if (node.name() == "br") {
      raw += '\n';
      raw += note_text(node.children());
    } else if (is_block(node)) {
      const std::string inner(trim_text(note_text(node.children())));
      if (inner.empty()) continue;
      if (!is_blank(raw)) raw += "\n\n";
      raw += inner;
    } else {
      raw += note_text(node.children());
    }
  }
  std::string out;
  bool first = true;
  for (const auto line : split_lines(raw)) {
    if (!first) out += '\n';
    first = false;
    out += trim_text(collapse_runs(line));
  }
  return std::string(trim_text(out));
}

}  // namespace vask::zotero
