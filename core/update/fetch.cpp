/*
 * Runs blocking HTTP GETs through libcurl, one collecting the answer in memory and one streaming
 * it to a new file. Both take a fresh handle, apply the same limits through set_common, add a
 * write callback with a sink struct, and then perform the transfer. A callback stops curl by
 * returning 0, which curl reports as a plain write error, so the callback leaves the real cause in
 * its sink. After the transfer the sink is therefore examined before curl's own code is turned
 * into text.
 */
#include "core/update/fetch.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "core/base/file_io.hpp"
#include "core/base/os_error.hpp"

namespace vask {
namespace {

constexpr const char* kUserAgent = "Vask/0.5.1";

// Owns one curl handle for one transfer. Global initialisation runs once per process, even when
// the first transfers start on several threads. The handle stays null when curl can't create one,
// so both callers test it first.
struct Easy {
  CURL* handle = nullptr;
  Easy() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    handle = curl_easy_init();
  }
  ~Easy() {
    if (handle) curl_easy_cleanup(handle);
  }
};

void set_common(CURL* curl, const std::string& url, const FetchOptions& options) {
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // The first address may use plain http when the options allow it, but the redirect rule doesn't
  // follow that option: an http address that redirects to another http address fails.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, options.allow_plain_http ? "http,https" : "https");
  // A redirect never downgrades to plain http.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  // Without this, libcurl may use signals for timeouts during name lookup, which is unsafe in a
  // program with several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, kUserAgent);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, 30000L);
  // A timeout of 0 leaves curl's default of no total limit, so a large package may take as long as
  // it needs while bytes keep coming.
  if (options.timeout.count() > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(options.timeout.count()));
  // A stalled transfer ends instead of hanging: under 1 byte/s for 60 s.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
}

// `detail` is curl's error buffer, which stays empty when curl has nothing specific to say; the
// generic text for the code is used then. A timeout reads the same whether it struck while
// connecting or in the middle of the body.
std::string transfer_error(const std::string& url, CURLcode code, const char* detail) {
  const std::string reason = detail && *detail ? detail : curl_easy_strerror(code);
  switch (code) {
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_WRITE_ERROR:
      return "error decoding response body for url (" + url + "): " + reason;
    case CURLE_OPERATION_TIMEDOUT:
      return "error sending request for url (" + url + "): operation timed out";
    default:
      return "error sending request for url (" + url + "): " + reason;
  }
}

// State shared between the write callback and download_file. It borrows the handle, descriptor and
// events, so all three must outlive the transfer. `status` stays 0 until the first body bytes
// arrive, and `write_errno` stays 0 unless the disk write failed.
struct DownloadSink {
  CURL* curl;
  int fd;
  const DownloadEvents* events;
  bool started = false;
  long status = 0;
  int write_errno = 0;
};

// Reports the start once, whether called from the first chunk or after an empty body. Curl gives a
// length of -1 when the server sent none, and that becomes nullopt, not a huge unsigned number.
void begin(DownloadSink& sink) {
  if (sink.started) return;
  sink.started = true;
  curl_off_t length = -1;
  curl_easy_getinfo(sink.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
  if (sink.events->started)
    sink.events->started(length >= 0 ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(length)) : std::nullopt);
}

}  // namespace

// Succeeds for any HTTP status, since an error page is still an answer; the caller has to judge
// `status`.
Result<FetchedText> fetch_text(const std::string& url, const FetchOptions& options, std::size_t limit) {
  Easy easy;
  if (!easy.handle) return Result<FetchedText>::failure("error sending request for url (" + url + "): no transfer handle");
  struct Sink {
    std::string body;
    std::size_t limit;
    bool too_long = false;
  } sink{{}, limit};
  set_common(easy.handle, url, options);
  // The unary plus turns the lambda into a plain function pointer, which the variadic
  // curl_easy_setopt needs.
  curl_easy_setopt(easy.handle, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) -> size_t {
    auto* sink = static_cast<Sink*>(out);
    // With a limit of 1048576, a body of 1048000 bytes plus a chunk of 1000 makes 1049000 and
    // stops the transfer; a body of exactly the limit passes.
    if (sink->body.size() + size * count > sink->limit) {
      sink->too_long = true;
      return 0;
    }
    sink->body.append(data, size * count);
    return size * count;
  });
  curl_easy_setopt(easy.handle, CURLOPT_WRITEDATA, &sink);
  char detail[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(easy.handle, CURLOPT_ERRORBUFFER, detail);
  const CURLcode code = curl_easy_perform(easy.handle);
  if (sink.too_long) return Result<FetchedText>::failure("The update manifest couldn't be read: it is too long.");
  if (code != CURLE_OK) return Result<FetchedText>::failure(transfer_error(url, code, detail));
  FetchedText answer;
  curl_easy_getinfo(easy.handle, CURLINFO_RESPONSE_CODE, &answer.status);
  answer.body = std::move(sink.body);
  return answer;
}

Status download_file(const std::string& url, const std::filesystem::path& file, const FetchOptions& options,
                     const DownloadEvents& events) {
  Easy easy;
  if (!easy.handle) return Status::failure("error sending request for url (" + url + "): no transfer handle");
  // The open is exclusive, so a path that already exists fails with EEXIST and isn't overwritten.
  FileDescriptor fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.get() < 0) return Status::failure(os_error_message(file, errno));
  DownloadSink sink{easy.handle, fd.get(), &events};
  set_common(easy.handle, url, options);
  curl_easy_setopt(easy.handle, CURLOPT_BUFFERSIZE, 512L * 1024);
  curl_easy_setopt(easy.handle, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* out) -> size_t {
    auto* sink = static_cast<DownloadSink*>(out);
    if (!sink->started) {
      curl_easy_getinfo(sink->curl, CURLINFO_RESPONSE_CODE, &sink->status);
      if (sink->status != 200) return 0;  // nothing of an error page reaches the file
      begin(*sink);
    }
    const std::string_view bytes(data, size * count);
    if (int error = write_all(sink->fd, bytes); error != 0) {
      sink->write_errno = error;
      return 0;
    }
    if (sink->events->chunk) sink->events->chunk(bytes.size());
    return bytes.size();
  });
  curl_easy_setopt(easy.handle, CURLOPT_WRITEDATA, &sink);
  char detail[CURL_ERROR_SIZE] = "";
  curl_easy_setopt(easy.handle, CURLOPT_ERRORBUFFER, detail);
  const CURLcode code = curl_easy_perform(easy.handle);
  if (sink.write_errno != 0) return Status::failure(os_error_message(file, sink.write_errno));
  long status = 0;
  curl_easy_getinfo(easy.handle, CURLINFO_RESPONSE_CODE, &status);
  // Catches an error answer without a body: the callback never ran, so curl itself reports
  // success.
  if (code == CURLE_OK && status != 200) return Status::failure("the update server answered " + std::to_string(status));
  // Catches an error answer with a body: for a 404 page the callback stored 404 and returned 0.
  // Without this case it would read as a broken-off body.
  if (code == CURLE_WRITE_ERROR && sink.status != 200 && sink.status != 0)
    return Status::failure("the update server answered " + std::to_string(sink.status));
  if (code != CURLE_OK) return Status::failure(transfer_error(url, code, detail));
  begin(sink);  // an empty body still starts and ends
  // Closed by hand because some write errors surface at close, and the download must fail on them.
  if (int error = fd.close(); error != 0) return Status::failure(os_error_message(file, error));
  return ok_status();
}

}  // namespace vask
