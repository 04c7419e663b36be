/*
 * Splits HTML into text runs, start tags and end tags and hands them to a sink, in input order.
 * tokenize_html strips a leading byte order mark and settles line endings, then a state machine
 * reads the input one byte at a time. Text gathers in a buffer that goes to the sink just before a
 * tag or at the end, while comments and doctypes are dropped without a report. The sink's answer
 * to a start tag picks the state for the content that follows, so tokenizing depends on the sink
 * as it runs.
 */
#include "core/html/tokenizer.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <unordered_map>

#include "core/base/utf8.hpp"

namespace vask {
namespace {

// U+FFFD in UTF-8, written in place of a NUL byte in most states.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// A key includes its own ';' where the reference has one, because the lookup tries candidates with
// the semicolon still attached.
struct NamedReference {
  std::string_view name;
  std::string_view text;
};

constexpr NamedReference kNamedReferences[] = {
#include "core/html/named_references.inc"
};

const std::unordered_map<std::string_view, std::string_view>& named_references() {
  // Built once, on first use. The views in the map point into the constant array, so they stay
  // valid for the whole program, and emplace keeps the first of two entries with the same name.
  static const auto table = [] {
    std::unordered_map<std::string_view, std::string_view> map;
    for (const auto& entry : kNamedReferences) map.emplace(entry.name, entry.text);
    return map;
  }();
  return table;
}

// Numeric references in 0x80..0x9F name windows-1252 characters.
constexpr std::array<std::uint32_t, 32> kC1Replacements = {
    0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_alnum(int c) { return is_alpha(c) || is_digit(c); }
bool is_hex(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_space(int c) { return c == '\t' || c == '\n' || c == '\f' || c == ' '; }
// Folds ASCII letters only and passes other bytes through, so the bytes of a multi-byte UTF-8
// character in a name stay intact.
char lower(int c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); }

// The raw content states come in families: a content state, one after '<', one after "</" and one
// that collects the end tag's name. Several families share a case label in step, which then looks
// at state_ to choose the next state.
enum class State {
  data, rcdata, rawtext, script_data, plaintext,
  tag_open, end_tag_open, tag_name,
  rcdata_lt, rcdata_end_open, rcdata_end_name,
  rawtext_lt, rawtext_end_open, rawtext_end_name,
  script_lt, script_end_open, script_end_name,
  script_escape_start, script_escape_start_dash,
  script_escaped, script_escaped_dash, script_escaped_dash_dash,
  script_escaped_lt, script_escaped_end_open, script_escaped_end_name,
  script_double_escape_start, script_double_escaped, script_double_escaped_dash,
  script_double_escaped_dash_dash, script_double_escaped_lt, script_double_escape_end,
  before_attr_name, attr_name, after_attr_name, before_attr_value,
  attr_value_dq, attr_value_sq, attr_value_unquoted, after_attr_value_quoted,
  self_closing, bogus_comment, markup_declaration,
  comment_start, comment_start_dash, comment, comment_end_dash, comment_end, comment_end_bang,
  doctype,
};

// Lies outside 0..255, so no input byte can be mistaken for it.
constexpr int kEof = -1;

class Tokenizer {
 public:
  Tokenizer(std::string_view input, HtmlSink& sink) : in_(input), sink_(sink) {}

  void run() {
    while (true) {
      // The cast to unsigned char matters: a 0xFF byte would otherwise become -1 where char is
      // signed, and end the input early.
      const int c = pos_ < in_.size() ? static_cast<unsigned char>(in_[pos_]) : kEof;
      // Moves on even at the end of input, so during a step the current character is at pos_ - 1
      // in every case. A state that reconsumes kEof brings pos_ back to the input's size, and the
      // next round yields kEof again.
      ++pos_;
      if (!step(c)) break;
    }
    flush_text();
  }

 private:
  // Gives the same character to the next step. Callers set a new state along with it, or the same
  // step would repeat.
  void reconsume() { --pos_; }
  void emit(char c) { text_ += c; }
  void emit(std::string_view s) { text_ += s; }
  void flush_text() {
    // An empty run is not reported. Since comments don't flush, "a<!--x-->b" reaches the sink as
    // the single text "ab".
    if (!text_.empty()) sink_.text(text_);
    text_.clear();
  }

  // Leaves in_attribute_ and the attribute buffers alone; finish_attribute and start_attribute
  // look after those.
  void new_tag(bool end) {
    tag_end_ = end;
    tag_name_.clear();
    attributes_.clear();
    self_closing_ = false;
  }
  void start_attribute() {
    // The attribute states don't close an attribute when it ends, so the previous one is stored
    // here, or by emit_tag when it was the last.
    finish_attribute();
    attr_name_.clear();
    attr_value_.clear();
    in_attribute_ = true;
  }
  void finish_attribute() {
    if (!in_attribute_) return;
    in_attribute_ = false;
    // The first of several equal names wins: `<a x=1 X=2>` keeps x=1, as names were lowercased
    // while being read. The check waits until the whole name is known.
    const bool duplicate = std::any_of(attributes_.begin(), attributes_.end(),
                                       [&](const HtmlAttribute& a) { return a.name == attr_name_; });
    if (!duplicate) attributes_.push_back({attr_name_, attr_value_});
  }
  void emit_tag() {
    // The pending attribute has to be stored before the sink sees the list, and the pending text
    // has to go out first to keep document order.
    finish_attribute();
    flush_text();
    state_ = State::data;
    // An end tag reports its name alone; attributes read on it are discarded, and the state is
    // already back to data.
    if (tag_end_) {
      sink_.end_tag(tag_name_);
      return;
    }
    // Remembered for appropriate(), which lets raw content end only at the matching end tag.
    last_start_ = tag_name_;
    switch (sink_.start_tag(tag_name_, attributes_, self_closing_)) {
      case HtmlContent::normal: break;
      case HtmlContent::script_data: state_ = State::script_data; break;
      case HtmlContent::raw_text: state_ = State::rawtext; break;
      case HtmlContent::escapable_raw_text: state_ = State::rcdata; break;
      case HtmlContent::plain_text: state_ = State::plaintext; break;
    }
  }
  // Inside a title element, "</title" matches but "</b" doesn't, so the latter stays text.
  bool appropriate() const { return tag_end_ && tag_name_ == last_start_; }

  bool starts_with_at(std::string_view word, bool ignore_case) const {
    // The comparison begins at the current character, not after it. At the end of input this
    // position equals the size, so zero bytes remain and any non-empty word fails.
    const std::size_t at = pos_ - 1;
    if (in_.size() - std::min(at, in_.size()) < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i) {
      const char c = in_[at + i];
      if (ignore_case ? lower(c) != lower(word[i]) : c != word[i]) return false;
    }
    return true;
  }

  // After "&" at pos_ - 1 (already consumed): appends the reference's text, or "&".
  void character_reference(std::string& out, bool in_attribute) {
    // pos_ changes only when a reference is accepted. On the paths that append "&", the characters
    // after it are read again as ordinary input.
    const std::size_t start = pos_;
    if (start < in_.size() && in_[start] == '#') {
      std::size_t p = start + 1;
      const bool hex = p < in_.size() && (in_[p] == 'x' || in_[p] == 'X');
      if (hex) ++p;
      const std::size_t digits = p;
      std::uint32_t value = 0;
      while (p < in_.size() && (hex ? is_hex(in_[p]) : is_digit(in_[p]))) {
        const int c = in_[p];
        const std::uint32_t d = is_digit(c) ? c - '0' : (lower(c) - 'a' + 10);
        // Stops growing once past 0x110000, so a long run of digits can't wrap round to a valid
        // code point. The largest result is 0x110000 * 16 + 15, which fits in 32 bits.
        value = value > 0x110000 ? value : value * (hex ? 16 : 10) + d;
        ++p;
      }
      // No digits, as in "&#;" or "&#x": only '&' is appended and reading resumes at '#'.
      if (p == digits) {
        out += '&';
        return;
      }
      // The semicolon is optional: "&#65 " gives "A" and leaves the space.
      if (p < in_.size() && in_[p] == ';') ++p;
      pos_ = p;
      // Zero, surrogates and values beyond Unicode become U+FFFD. For "&#128;" the value is 0x80,
      // so entry 0 of the table gives 0x20AC, the euro sign.
      if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        value = 0xFFFD;
      else if (value >= 0x80 && value <= 0x9F)
        value = kC1Replacements[value - 0x80];
      append_utf8(out, value);
      return;
    }
    // The cap of 32 alphanumerics bounds the lookups made for one '&'. A ';' directly after the
    // run joins the candidate.
    std::size_t end = start;
    while (end < in_.size() && end - start < 32 && is_alnum(in_[end])) ++end;
    if (end < in_.size() && in_[end] == ';') ++end;
    const auto& table = named_references();
    // Longest match first. With "not" in the table but nothing longer that fits, "&notit;" tries
    // "notit;", "notit" and "noti", then takes "not" and leaves "it;" as text.
    for (std::size_t len = end - start; len > 0; --len) {
      const std::string_view candidate(in_.data() + start, len);
      const auto found = table.find(candidate);
      if (found == table.end()) continue;
      const std::size_t next = start + len;
      // In an attribute, a name without ';' that runs into '=' or an alphanumeric is left as
      // written. This keeps a query such as "?a=1&copy=2" whole even though "copy" is a known
      // name.
      if (in_attribute && candidate.back() != ';' && next < in_.size() &&
          (in_[next] == '=' || is_alnum(in_[next]))) {
        out += '&';
        return;
      }
      out += found->second;
      pos_ = next;
      return;
    }
    out += '&';
  }

  // The shared end-tag-name step of the raw content states; `fallback` is the content state.
  void raw_end_name(int c, State fallback) {
    // The name is kept twice: tag_name_ in lower case for the match and temp_ as typed for replay.
    // In a title element, "</B>" fails at '>', so "</B" is emitted as text and '>' is read again
    // in the content state.
    if (is_space(c) && appropriate()) {
      state_ = State::before_attr_name;
    } else if (c == '/' && appropriate()) {
      state_ = State::self_closing;
    } else if (c == '>' && appropriate()) {
      emit_tag();
    } else if (is_alpha(c)) {
      tag_name_ += lower(c);
      temp_ += static_cast<char>(c);
    } else {
      emit("</");
      emit(temp_);
      state_ = fallback;
      reconsume();
    }
  }
  void raw_end_open(int c, State name_state, State fallback) {
    if (is_alpha(c)) {
      // Starts an end tag that may turn out to be text. That does no harm, since last_start_ is
      // kept apart from tag_name_.
      new_tag(true);
      state_ = name_state;
    } else {
      emit("</");
      state_ = fallback;
    }
    reconsume();
  }

  // One input character (or kEof) in the current state; false at the end.
  bool step(int c) {
    switch (state_) {
      case State::data:
        // A NUL is dropped here, while the raw content states replace it with U+FFFD.
        if (c == '&') character_reference(text_, false);
        else if (c == '<') state_ = State::tag_open;
        else if (c == kEof) return false;
        else if (c != 0) emit(static_cast<char>(c));
        break;
      case State::rcdata:
        if (c == '&') character_reference(text_, false);
        else if (c == '<') state_ = State::rcdata_lt;
        else if (c == kEof) return false;
        else if (c == 0) emit(kReplacement);
        else emit(static_cast<char>(c));
        break;
      case State::rawtext:
      case State::script_data:
        // Character references aren't decoded in these two states, so '&' is ordinary text.
        if (c == '<') state_ = state_ == State::rawtext ? State::rawtext_lt : State::script_lt;
        else if (c == kEof) return false;
        else if (c == 0) emit(kReplacement);
        else emit(static_cast<char>(c));
        break;
      case State::plaintext:
        // Nothing but the end of input leaves this state; even '<' is text.
        if (c == kEof) return false;
        if (c == 0) emit(kReplacement);
        else emit(static_cast<char>(c));
        break;
      case State::tag_open:
        if (c == '!') {
          state_ = State::markup_declaration;
        } else if (c == '/') {
          state_ = State::end_tag_open;
        } else if (is_alpha(c)) {
          new_tag(false);
          state_ = State::tag_name;
          reconsume();
        } else if (c == '?') {
          state_ = State::bogus_comment;
          reconsume();
        } else {
          // A '<' that can't open markup is text, so "a < b" comes through unchanged.
          emit('<');
          state_ = State::data;
          reconsume();
        }
        break;
      case State::end_tag_open:
        if (is_alpha(c)) {
          new_tag(true);
          state_ = State::tag_name;
          reconsume();
        } else if (c == '>') {
          // "</>" vanishes without a report.
          state_ = State::data;
        } else if (c == kEof) {
          emit("</");
          return false;
        } else {
          state_ = State::bogus_comment;
          reconsume();
        }
        break;
      case State::tag_name:
        if (is_space(c)) state_ = State::before_attr_name;
        else if (c == '/') state_ = State::self_closing;
        else if (c == '>') emit_tag();
        else if (c == kEof) return false;
        else if (c == 0) tag_name_ += kReplacement;
        else tag_name_ += lower(c);
        break;
      case State::rcdata_lt:
      case State::rawtext_lt:
        if (c == '/') {
          // temp_ must be empty before an end tag's name is collected, or a failed match would
          // replay letters from an earlier attempt.
          temp_.clear();
          state_ = state_ == State::rcdata_lt ? State::rcdata_end_open : State::rawtext_end_open;
        } else {
          emit('<');
          state_ = state_ == State::rcdata_lt ? State::rcdata : State::rawtext;
          reconsume();
        }
        break;
      case State::rcdata_end_open: raw_end_open(c, State::rcdata_end_name, State::rcdata); break;
      case State::rawtext_end_open: raw_end_open(c, State::rawtext_end_name, State::rawtext); break;
      case State::script_end_open: raw_end_open(c, State::script_end_name, State::script_data); break;
      case State::script_escaped_end_open:
        raw_end_open(c, State::script_escaped_end_name, State::script_escaped);
        break;
      case State::rcdata_end_name: raw_end_name(c, State::rcdata); break;
      case State::rawtext_end_name: raw_end_name(c, State::rawtext); break;
      case State::script_end_name: raw_end_name(c, State::script_data); break;
      case State::script_escaped_end_name: raw_end_name(c, State::script_escaped); break;
      case State::script_lt:
        if (c == '/') {
          temp_.clear();
          state_ = State::script_end_open;
        } else if (c == '!') {
          // "<!--" in a script opens the escaped states. The characters are emitted as they are
          // read, because they remain part of the script's text.
          emit("<!");
          state_ = State::script_escape_start;
        } else {
          emit('<');
          state_ = State::script_data;
          reconsume();
        }
        break;
      case State::script_escape_start:
      case State::script_escape_start_dash:
        // Each of the two states takes one '-'. The second goes straight to the dash-dash state,
        // so "<!-->" closes the escape at once.
        if (c == '-') {
          emit('-');
          state_ = state_ == State::script_escape_start ? State::script_escape_start_dash
                                                        : State::script_escaped_dash_dash;
        } else {
          state_ = State::script_data;
          reconsume();
        }
        break;
      case State::script_escaped:
      case State::script_escaped_dash:
      case State::script_escaped_dash_dash:
        if (c == '-') {
          emit('-');
          // Further dashes stay in the dash-dash state, so "--->" ends the escape as "-->" does.
          state_ = state_ == State::script_escaped ? State::script_escaped_dash : State::script_escaped_dash_dash;
        } else if (c == '<') {
          state_ = State::script_escaped_lt;
        } else if (c == '>' && state_ == State::script_escaped_dash_dash) {
          emit('>');
          state_ = State::script_data;
        } else if (c == kEof) {
          return false;
        } else {
          // The substring is the current byte, at pos_ - 1.
          emit(c == 0 ? kReplacement : in_.substr(pos_ - 1, 1));
          state_ = State::script_escaped;
        }
        break;
      case State::script_escaped_lt:
        if (c == '/') {
          temp_.clear();
          state_ = State::script_escaped_end_open;
        } else if (is_alpha(c)) {
          temp_.clear();
          emit('<');
          state_ = State::script_double_escape_start;
          reconsume();
        } else {
          emit('<');
          state_ = State::script_escaped;
          reconsume();
        }
        break;
      case State::script_double_escape_start:
      case State::script_double_escape_end:
        if (is_space(c) || c == '/' || c == '>') {
          // In `<!--<script>x</script>-->`, the inner "<script>" enters the double-escaped state
          // and the inner "</script>" returns to the escaped one, so neither ends the element.
          // Another name, such as "<b>", leaves the level as it was.
          const bool script = temp_ == "script";
          if (state_ == State::script_double_escape_start)
            state_ = script ? State::script_double_escaped : State::script_escaped;
          else
            state_ = script ? State::script_escaped : State::script_double_escaped;
          emit(static_cast<char>(c));
        } else if (is_alpha(c)) {
          temp_ += lower(c);
          emit(static_cast<char>(c));
        } else {
          state_ = state_ == State::script_double_escape_start ? State::script_escaped : State::script_double_escaped;
          reconsume();
        }
        break;
      case State::script_double_escaped:
      case State::script_double_escaped_dash:
      case State::script_double_escaped_dash_dash:
        if (c == '-') {
          emit('-');
          state_ = state_ == State::script_double_escaped ? State::script_double_escaped_dash
                                                          : State::script_double_escaped_dash_dash;
        } else if (c == '<') {
          emit('<');
          state_ = State::script_double_escaped_lt;
        } else if (c == '>' && state_ == State::script_double_escaped_dash_dash) {
          // "-->" leaves both levels of escaping at once, even with no inner "</script>".
          emit('>');
          state_ = State::script_data;
        } else if (c == kEof) {
          return false;
        } else {
          emit(c == 0 ? kReplacement : in_.substr(pos_ - 1, 1));
          state_ = State::script_double_escaped;
        }
        break;
      case State::script_double_escaped_lt:
        if (c == '/') {
          // The '<' is already in the text, so only '/' is added here; temp_ starts afresh for the
          // name comparison.
          temp_.clear();
          emit('/');
          state_ = State::script_double_escape_end;
        } else {
          state_ = State::script_double_escaped;
          reconsume();
        }
        break;
      case State::before_attr_name:
        if (is_space(c)) break;
        if (c == '/' || c == '>' || c == kEof) {
          state_ = State::after_attr_name;
          reconsume();
        } else if (c == '=') {
          // A '=' where a name should begin becomes the name's first character: `<a =b>` has an
          // attribute named "=b" with an empty value.
          start_attribute();
          attr_name_ += '=';
          state_ = State::attr_name;
        } else {
          start_attribute();
          state_ = State::attr_name;
          reconsume();
        }
        break;
      case State::attr_name:
        if (is_space(c) || c == '/' || c == '>' || c == kEof) {
          state_ = State::after_attr_name;
          reconsume();
        } else if (c == '=') {
          state_ = State::before_attr_value;
        } else if (c == 0) {
          attr_name_ += kReplacement;
        } else {
          attr_name_ += lower(c);
        }
        break;
      case State::after_attr_name:
        if (is_space(c)) break;
        // The attribute is still open here, so `href = x` can attach its value after the spaces. A
        // new name closes it through start_attribute.
        if (c == '/') state_ = State::self_closing;
        else if (c == '=') state_ = State::before_attr_value;
        else if (c == '>') emit_tag();
        else if (c == kEof) return false;
        else {
          start_attribute();
          state_ = State::attr_name;
          reconsume();
        }
        break;
      case State::before_attr_value:
        if (is_space(c)) break;
        // `<a x=>` ends the tag with an empty value. The end of input goes through the unquoted
        // state, which stops there.
        if (c == '"') state_ = State::attr_value_dq;
        else if (c == '\'') state_ = State::attr_value_sq;
        else if (c == '>') emit_tag();
        else {
          state_ = State::attr_value_unquoted;
          reconsume();
        }
        break;
      case State::attr_value_dq:
      case State::attr_value_sq:
        // Only the quote that opened the value closes it; the other kind, and '>', are plain
        // characters.
        if (c == (state_ == State::attr_value_dq ? '"' : '\'')) state_ = State::after_attr_value_quoted;
        else if (c == '&') character_reference(attr_value_, true);
        else if (c == kEof) return false;
        else if (c == 0) attr_value_ += kReplacement;
        else attr_value_ += static_cast<char>(c);
        break;
      case State::attr_value_unquoted:
        // '/' has no special meaning here, so `<a href=/x/>` has the value "/x/" and isn't
        // self-closing.
        if (is_space(c)) state_ = State::before_attr_name;
        else if (c == '&') character_reference(attr_value_, true);
        else if (c == '>') emit_tag();
        else if (c == kEof) return false;
        else if (c == 0) attr_value_ += kReplacement;
        else attr_value_ += static_cast<char>(c);
        break;
      case State::after_attr_value_quoted:
        if (is_space(c)) state_ = State::before_attr_name;
        else if (c == '/') state_ = State::self_closing;
        else if (c == '>') emit_tag();
        else if (c == kEof) return false;
        else {
          // A missing space is tolerated: `a="1"b="2"` gives two attributes.
          state_ = State::before_attr_name;
          reconsume();
        }
        break;
      case State::self_closing:
        if (c == '>') {
          self_closing_ = true;
          emit_tag();
        } else if (c == kEof) {
          return false;
        } else {
          // A '/' not followed by '>' is ignored and attribute reading goes on, so `<a/b>` has an
          // attribute b.
          state_ = State::before_attr_name;
          reconsume();
        }
        break;
      case State::markup_declaration:
        if (starts_with_at("--", false)) {
          // The run loop has already consumed the first character of the match, so only the rest
          // is skipped: 1 of 2 for "--", 6 of 7 for "doctype".
          pos_ += 1;
          state_ = State::comment_start;
        } else if (starts_with_at("doctype", true)) {
          pos_ += 6;
          state_ = State::doctype;
        } else {
          // CDATA sections only exist in foreign content, which needs a tree builder.
          state_ = State::bogus_comment;
          reconsume();
        }
        break;
      case State::bogus_comment:
      case State::doctype:
        // The first '>' ends either one, even inside a doctype's quoted identifier.
        if (c == '>') state_ = State::data;
        else if (c == kEof) return false;
        break;
      case State::comment_start:
      case State::comment_start_dash:
        if (c == '-') {
          state_ = state_ == State::comment_start ? State::comment_start_dash : State::comment_end;
        } else if (c == '>') {
          state_ = State::data;
        } else if (c == kEof) {
          return false;
        } else {
          state_ = State::comment;
          reconsume();
        }
        break;
      case State::comment:
        if (c == '-') state_ = State::comment_end_dash;
        else if (c == kEof) return false;
        break;
      case State::comment_end_dash:
        if (c == '-') state_ = State::comment_end;
        else if (c == kEof) return false;
        else {
          state_ = State::comment;
          reconsume();
        }
        break;
      case State::comment_end:
        if (c == '>') state_ = State::data;
        else if (c == '!') state_ = State::comment_end_bang;
        else if (c == '-') break;
        else if (c == kEof) return false;
        else {
          state_ = State::comment;
          reconsume();
        }
        break;
      case State::comment_end_bang:
        if (c == '-') state_ = State::comment_end_dash;
        else if (c == '>') state_ = State::data;
        else if (c == kEof) return false;
        else {
          state_ = State::comment;
          reconsume();
        }
        break;
    }
    return true;
  }

  // A view only: the caller's buffer has to outlive run().
  std::string_view in_;
  std::size_t pos_ = 0;
  HtmlSink& sink_;
  State state_ = State::data;
  std::string text_;
  bool tag_end_ = false;
  std::string tag_name_;
  std::vector<HtmlAttribute> attributes_;
  bool self_closing_ = false;
  // True from the start of an attribute until it is stored or discarded as a duplicate; it keeps
  // finish_attribute from adding one twice.
  bool in_attribute_ = false;
  std::string attr_name_;
  std::string attr_value_;
  std::string last_start_;
  // Serves two uses that don't overlap: the typed letters of a possible raw end tag, and the
  // lowercased name that switches script escaping.
  std::string temp_;
};

// Newlines normalised as the input stream prescribes: CR LF and lone CR become LF.
std::string preprocess(std::string_view input) {
  std::string out;
  out.reserve(input.size());
  for (std::size_t i = 0; i < input.size(); ++i) {
    // "a\r\nb\rc" becomes "a\nb\nc"; a CR at the very end is covered by the bounds check.
    if (input[i] == '\r') {
      out += '\n';
      if (i + 1 < input.size() && input[i + 1] == '\n') ++i;
    } else {
      out += input[i];
    }
  }
  return out;
}

}  // namespace

void tokenize_html(std::string_view input, HtmlSink& sink) {
  // The mark goes before anything else, or it would show up as text at the start of the page. A
  // second one is kept.
  if (input.starts_with("\xEF\xBB\xBF")) input.remove_prefix(3);
  // Most pages have no carriage returns; those are read in place.
  if (input.find('\r') == std::string_view::npos) {
    Tokenizer(input, sink).run();
    return;
  }
  // The tokenizer keeps only a view, so this named string has to live until run() returns.
  const std::string normalised = preprocess(input);
  Tokenizer(normalised, sink).run();
}

}  // namespace vask
