// Filling a link card from its web page: load it like a browser would, word every failure
// for the user, extract the page's metadata and text, download the preview image and write
// the preview and page text beside the card. The card file itself is the front end's to save.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "apps/desktop/native/research/space.hpp"
#include "core/base/result.hpp"
#include "core/http/request.hpp"
#include "core/http/url.hpp"

namespace vask {

struct FetchLimits {
  std::uint64_t page_body = 5242880;
  std::uint64_t image_body = 8388608;
  std::chrono::milliseconds connect{8000};
  std::chrono::milliseconds page_call{20000};
  std::chrono::milliseconds image_call{15000};
};

struct PreviewImage {
  std::string bytes;
  std::string extension;  // png, jpg, gif, webp or svg
};

struct FetchResult {
  std::string url;
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> site;
  std::optional<std::string> image;
  std::optional<std::string> page;
  std::string fetched;
  std::optional<std::string> replaced;
};

// The space's card files as the fetch writes them; the card store provides these, with the
// written-file callback inside.
struct FetchCardFiles {
  // Keeps the card's current files; answers the restore token.
  std::function<Result<std::string>(const ResearchSpace&, const std::string& card_path,
                                                 const std::string& id)>
      keep_earlier_version;
  std::function<Result<Unit>(const ResearchSpace&, const std::string& card_path, const std::string& id,
                                          const std::string& token)>
      swap_fetched_version;
  // Writes files/<name>; answers "files/<name>".
  std::function<Result<std::string>(const std::filesystem::path& cards_folder, const std::string& name,
                                                 const std::string& bytes)>
      write_attachment;
  // Writes <stem>.page.md beside the card; answers that name.
  std::function<Result<std::string>(const std::filesystem::path& cards_folder,
                                                 const std::string& card_path, const std::string& text)>
      write_page_text;
  // The current UTC time, YYYY-MM-DDTHH:MM:SSZ.
  std::function<std::string()> now;
};

struct FetchSettings {
  FetchLimits limits;
  std::optional<std::filesystem::path> extra_ca_file;  // test runs only
};

Result<ParsedUrl, std::string> check_web_url(const std::string& text);
WebAgentOptions browser_agent(std::chrono::milliseconds whole_call, std::chrono::milliseconds connect,
                              const FetchSettings& settings);
std::string describe_fetch_error(const std::string& site, const WebError& error);
std::optional<PreviewImage> download_image(const std::string& url, const FetchSettings& settings);
std::optional<std::string> url_file_name(const std::string& url);
// A page's bytes as text, by its Content-Type value and what its first bytes declare.
std::string decode_page(std::string bytes, const std::string& content_type);

std::string result_json(const FetchResult& result);

Result<FetchResult, std::string> fetch_page(const FetchCardFiles& files, const std::string& space_path,
                                            const std::string& url, const std::string& card_id,
                                            const std::string& card_path, bool replace,
                                            const FetchSettings& settings = {});

}  // namespace vask
