#include "core/http/url.hpp"

#include <curl/curl.h>

#include <memory>

namespace vask {
namespace {

struct UrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

std::optional<std::string> part(CURLU* url, CURLUPart which) {
  char* value = nullptr;
  if (curl_url_get(url, which, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
  std::string out(value);
  curl_free(value);
  return out;
}

std::string ascii_lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return text;
}

}  // namespace

std::optional<ParsedUrl> parse_url(const std::string& text, const std::optional<std::string>& base) {
  if (text.find_first_of(std::string("\0\r\n", 3)) != std::string::npos) return std::nullopt;
  std::unique_ptr<CURLU, UrlFree> url(curl_url());
  const unsigned flags = CURLU_NON_SUPPORT_SCHEME | CURLU_URLENCODE;
  if (base && curl_url_set(url.get(), CURLUPART_URL, base->c_str(), flags) != CURLUE_OK) return std::nullopt;
  if (curl_url_set(url.get(), CURLUPART_URL, text.c_str(), flags) != CURLUE_OK) return std::nullopt;
  ParsedUrl out;
  out.scheme = ascii_lower(part(url.get(), CURLUPART_SCHEME).value_or(""));
  if (auto host = part(url.get(), CURLUPART_HOST)) {
    out.host = ascii_lower(*host);
    curl_url_set(url.get(), CURLUPART_HOST, out.host.c_str(), 0);
  }
  out.path = part(url.get(), CURLUPART_PATH).value_or("");
  auto written = part(url.get(), CURLUPART_URL);
  if (!written) return std::nullopt;
  out.text = *written;
  return out;
}

}  // namespace vask
