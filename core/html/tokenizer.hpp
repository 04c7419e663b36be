// An HTML tokenizer following the WHATWG tokenization rules, without a tree builder. A sink of
// the caller's own receives the tokens and, after each start tag, says which content state the
// element's content is read in (the choice a tree builder would otherwise make).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace vask {

enum class HtmlContent { normal, script_data, raw_text, escapable_raw_text, plain_text };

struct HtmlAttribute {
  std::string name;  // lower-cased
  std::string value;
};

class HtmlSink {
 public:
  virtual ~HtmlSink() = default;
  virtual HtmlContent start_tag(std::string_view name, const std::vector<HtmlAttribute>& attributes,
                                bool self_closing) = 0;
  virtual void end_tag(std::string_view name) = 0;
  // A run of character data; comments, the doctype and null characters in text never arrive.
  virtual void text(std::string_view characters) = 0;
};

// Tokenizes UTF-8 input (a leading byte-order mark is dropped) to the end.
void tokenize_html(std::string_view input, HtmlSink& sink);

}  // namespace vask
