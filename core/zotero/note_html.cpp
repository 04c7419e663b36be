#include "core/zotero/note_html.hpp"

#include <algorithm>
#include <array>
#include <span>

#include "core/zotero/map_text.hpp"

namespace vask::zotero {

NoteNode NoteNode::text_node(std::string text) {
  NoteNode node;
  node.text = std::move(text);
  return node;
}

NoteNode NoteNode::element(std::string name, std::optional<std::string> href, std::vector<NoteNode> children) {
  NoteNode node;
  node.kind = Kind::element;
  node.name = std::move(name);
  node.href = std::move(href);
  node.children = std::move(children);
  return node;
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

bool is_block(const NoteNode& node) { return node.kind == NoteNode::Kind::element && is_block_name(node.name); }
bool is_blank_text(const NoteNode& node) { return node.kind == NoteNode::Kind::text && is_blank(node.text); }

void drop_blank_text(std::vector<NoteNode>& nodes) { std::erase_if(nodes, is_blank_text); }

}  // namespace

HtmlContent NoteSink::start_tag(std::string_view name, const std::vector<HtmlAttribute>& attributes,
                                bool self_closing) {
  std::optional<std::string> href;
  for (const auto& attribute : attributes)
    if (attribute.name == "href") {
      href = attribute.value;
      break;
    }
  if (is_void_name(name)) {
    append(NoteNode::element(std::string(name), std::move(href)));
  } else if (!self_closing && open_.size() < kNoteDepthLimit) {
    if (is_hidden_name(name)) ++hidden_open_;
    open_.push_back({std::string(name), std::move(href), finished_.size()});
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
  append(NoteNode::text_node(std::string(characters)));
}

void NoteSink::append(NoteNode node) { finished_.push_back(std::move(node)); }

void NoteSink::pop_one() {
  Open& open = open_.back();
  if (is_hidden_name(open.name)) --hidden_open_;
  const auto first = finished_.begin() + static_cast<std::ptrdiff_t>(open.first_child);
  std::vector<NoteNode> children(std::make_move_iterator(first), std::make_move_iterator(finished_.end()));
  finished_.erase(first, finished_.end());
  finished_.push_back(NoteNode::element(std::move(open.name), std::move(open.href), std::move(children)));
  open_.pop_back();
}

std::vector<NoteNode> NoteSink::finish() {
  while (!open_.empty()) pop_one();
  std::vector<NoteNode> roots = std::move(finished_);
  finished_.clear();
  drop_blank_text(roots);
  while (roots.size() == 1 && (roots[0].is_element("html") || roots[0].is_element("body") || roots[0].is_element("div"))) {
    std::vector<NoteNode> children = std::move(roots[0].children);
    roots = std::move(children);
    drop_blank_text(roots);
  }
  return roots;
}

std::vector<NoteNode> parse_note_html(std::string_view html) {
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
  if (colon == std::string_view::npos) return false;
  std::string scheme;
  for (const char c : target.substr(0, colon)) {
    if (!is_ascii_alnum(c) && c != '+' && c != '-' && c != '.') return false;
    scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
  return scheme == "http" || scheme == "https" || scheme == "mailto" || scheme == "zotero";
}

// Characters that would end a link destination or an autolink early.
std::string encode_target(std::string_view target) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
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
  return out;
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
  const std::string fence(longest_backquote_run(text) + 1, '`');
  const bool pad = text.front() == '`' || text.back() == '`';
  out += fence;
  if (pad) out += ' ';
  out += text;
  if (pad) out += ' ';
  out += fence;
}

void inline_span(std::span<const NoteNode> nodes, std::string& out);

std::string inline_of(std::span<const NoteNode> nodes) {
  std::string out;
  inline_span(nodes, out);
  return out;
}

std::string one_line(std::string_view text) {
  std::string line(trim_text(text));
  std::replace(line.begin(), line.end(), '\n', ' ');
  return line;
}

void append_wrapped(const std::vector<NoteNode>& children, std::string_view mark, std::string& out) {
  const std::string inner(trim_text(inline_of(children)));
  if (inner.empty()) return;
  out += mark;
  out += inner;
  out += mark;
}

std::string raw_text(const std::vector<NoteNode>& nodes) {
  std::string out;
  for (const auto& node : nodes) {
    if (node.kind == NoteNode::Kind::text)
      out += node.text;
    else if (node.name == "br")
      out += '\n';
    else
      out += raw_text(node.children);
  }
  return out;
}

void find_rows(const std::vector<NoteNode>& nodes, std::vector<const NoteNode*>& rows) {
  for (const auto& node : nodes) {
    if (node.kind != NoteNode::Kind::element) continue;
    if (node.name == "tr")
      rows.push_back(&node);
    else
      find_rows(node.children, rows);
  }
}

std::string table_block(const std::vector<NoteNode>& children) {
  std::vector<const NoteNode*> rows;
  find_rows(children, rows);
  std::string block;
  for (const NoteNode* row : rows) {
    std::string line;
    bool any = false;
    for (const auto& cell : row->children) {
      if (!cell.is_element("td") && !cell.is_element("th")) continue;
      if (any) line += " | ";
      any = true;
      line += one_line(inline_of(cell.children));
    }
    if (!any) continue;
    if (!block.empty()) block += '\n';
    block += line;
  }
  return block;
}

std::string join(const std::vector<std::string>& pieces, std::string_view between) {
  std::string out;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) out += between;
    out += pieces[i];
  }
  return out;
}

std::string list_block(const NoteNode& list) {
  const bool ordered = list.name == "ol";
  std::vector<std::string> items;
  std::size_t number = 0;
  for (const auto& item : list.children) {
    if (!item.is_element("li")) continue;
    ++number;
    const std::string content = join(note_blocks(item.children), "\n");
    if (is_blank(content)) continue;
    const std::string marker = ordered ? std::to_string(number) + ". " : "- ";
    const std::string indent(marker.size(), ' ');
    std::string written;
    bool first = true;
    for (const auto line : split_lines(content)) {
      if (!first) written += '\n';
      if (first)
        written += marker;
      else if (!line.empty())
        written += indent;
      written += line;
      first = false;
    }
    items.push_back(std::move(written));
  }
  return join(items, "\n");
}

std::string quote_block(const std::vector<NoteNode>& children) {
  const std::string inner = join(note_blocks(children), "\n\n");
  if (inner.empty()) return {};
  std::string block;
  bool first = true;
  for (const auto line : split_lines(inner)) {
    if (!first) block += '\n';
    first = false;
    if (line.empty()) {
      block += '>';
    } else {
      block += "> ";
      block += line;
    }
  }
  return block;
}

std::string pre_block(const std::vector<NoteNode>& children) {
  std::string text = raw_text(children);
  while (text.ends_with('\n')) text.pop_back();
  const std::string fence(std::max<std::size_t>(3, longest_backquote_run(text) + 1), '`');
  return fence + "\n" + text + "\n" + fence;
}

std::string trimmed(std::string text) {
  const std::string_view kept = trim_text(text);
  if (kept.size() == text.size()) return text;
  return std::string(kept);
}

void add_block(std::vector<std::string>& blocks, std::string block) {
  if (!block.empty()) blocks.push_back(std::move(block));
}

}  // namespace

namespace {

void inline_span(std::span<const NoteNode> nodes, std::string& out) {
  for (const auto& node : nodes) {
    if (node.kind == NoteNode::Kind::text) {
      append_text(node.text, out);
      continue;
    }
    const std::string_view name = node.name;
    if (name == "b" || name == "strong") {
      append_wrapped(node.children, "**", out);
    } else if (name == "i" || name == "em") {
      append_wrapped(node.children, "*", out);
    } else if (name == "s" || name == "del" || name == "strike") {
      append_wrapped(node.children, "~~", out);
    } else if (name == "code") {
      if (std::string text = note_text(node.children); !text.empty()) append_code_span(std::move(text), out);
    } else if (name == "a") {
      const std::string label(trim_text(inline_of(node.children)));
      const std::string target(trim_text(node.href.value_or("")));
      if (target.empty() || !has_safe_scheme(target)) {
        out += label;
      } else if (!label.empty() && label != target) {
        out += "[" + label + "](" + encode_target(target) + ")";
      } else {
        out += "<" + encode_target(target) + ">";
      }
    } else if (name == "br") {
      out += '\n';
    } else if (name != "img") {
      inline_span(node.children, out);
    }
  }
}

}  // namespace

void note_inline(const std::vector<NoteNode>& nodes, std::string& out) { inline_span(nodes, out); }

std::vector<std::string> note_blocks(const std::vector<NoteNode>& nodes) {
  std::vector<std::string> blocks;
  // The pending inline nodes are the run of nodes [run_start, at).
  std::size_t run_start = 0;
  const auto flush = [&](std::size_t at) {
    if (at > run_start) add_block(blocks, trimmed(inline_of(std::span(nodes).subspan(run_start, at - run_start))));
    run_start = at + 1;
  };
  for (std::size_t at = 0; at < nodes.size(); ++at) {
    const NoteNode& node = nodes[at];
    if (!is_block(node)) continue;
    flush(at);
    const std::string_view name = node.name;
    if (name.size() == 2 && name[0] == 'h' && name[1] >= '1' && name[1] <= '6') {
      if (const std::string text = one_line(inline_of(node.children)); !text.empty())
        blocks.push_back(std::string(name[1] - '0', '#') + " " + text);
    } else if (name == "ul" || name == "ol") {
      add_block(blocks, list_block(node));
    } else if (name == "hr") {
      blocks.emplace_back("---");
    } else if (name == "pre") {
      blocks.push_back(pre_block(node.children));
    } else if (name == "table") {
      add_block(blocks, table_block(node.children));
    } else if (name == "tr") {
      add_block(blocks, table_block(node.children));
    } else if (name == "blockquote") {
      add_block(blocks, quote_block(node.children));
    } else {
      for (auto& block : note_blocks(node.children)) blocks.push_back(std::move(block));
    }
  }
  flush(nodes.size());
  return blocks;
}

std::string note_markdown(const std::vector<NoteNode>& nodes) { return join(note_blocks(nodes), "\n\n"); }

std::string note_text(const std::vector<NoteNode>& nodes) {
  std::string raw;
  for (const auto& node : nodes) {
    if (node.kind == NoteNode::Kind::text) {
      raw += node.text;
    } else if (node.name == "br") {
      raw += '\n';
      raw += note_text(node.children);
    } else if (is_block(node)) {
      const std::string inner(trim_text(note_text(node.children)));
      if (inner.empty()) continue;
      if (!is_blank(raw)) raw += "\n\n";
      raw += inner;
    } else {
      raw += note_text(node.children);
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
