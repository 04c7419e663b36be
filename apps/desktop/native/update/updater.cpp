/*
 * Reads the update settings at start and serves the page's check, download and install commands. A
 * check stores its find under a numeric handle, and later commands name that handle to act on it.
 * The slow steps run on `runtime_` and answer through `Reply`, while `ChannelWriter` reports
 * download progress. `lock_` guards the table of handles, and each update's own lock admits one
 * download or install at a time. Shared ownership keeps an update and its staged files alive until
 * the table and any running step have let go.
 */
#include "apps/desktop/native/update/updater.hpp"

#include <chrono>
#include <ostream>

#include "core/update/package.hpp"
#include "core/update/updater.hpp"

namespace vask::app {
namespace fs = std::filesystem;

namespace {

// Nothing locks this value, so it has to be set before other threads read it.
std::optional<UpdaterConfig>& current_config() {
  static std::optional<UpdaterConfig> config;
  return config;
}

// Progress reaches the page at most every 50 ms or 1 MiB, so a large download doesn't flood
// the page with one message per network read; the chunk lengths still add up to the total.
class ChannelWriter {
 public:
  ChannelWriter(AppHandle& app, std::string window, std::optional<std::int64_t> channel)
      : app_(app), window_(std::move(window)), channel_(channel) {}

  void send(Json message) {
    if (!channel_) return;
    // The index rises by one per message sent, which gives the page their order.
    app_.emit_to(window_, "channel://" + std::to_string(*channel_), Json{{"index", index_++}, {"message", std::move(message)}});
  }
  void started(std::optional<std::uint64_t> length) {
    send(Json{{"event", "Started"}, {"data", {{"contentLength", length ? Json(*length) : Json(nullptr)}}}});
    // Starting the clock here keeps the first small chunk from being sent at once.
    last_ = std::chrono::steady_clock::now();
  }
  void chunk(std::size_t bytes) {
    pending_ += bytes;
    const auto now = std::chrono::steady_clock::now();
    // Whichever limit is reached first triggers a message. With fast reads of 16 KiB, the 64th
    // brings the sum to 1048576 bytes and sends it.
    if (pending_ >= (1u << 20) || now - last_ >= std::chrono::milliseconds(50)) flush(now);
  }
  void finished() {
    // The remainder has to go out before the end message, or the reported lengths would fall short
    // of the total.
    flush(std::chrono::steady_clock::now());
    send(Json{{"event", "Finished"}});
  }

 private:
  void flush(std::chrono::steady_clock::time_point now) {
    if (pending_ > 0) send(Json{{"event", "Progress"}, {"data", {{"chunkLength", pending_}}}});
    pending_ = 0;
    last_ = now;
  }

  AppHandle& app_;
  std::string window_;
  std::optional<std::int64_t> channel_;
  std::int64_t index_ = 0;
  std::size_t pending_ = 0;
  std::chrono::steady_clock::time_point last_{};
};

// Reads the number from a body such as {"onEvent":{"channel":7}}. Any other shape gives no
// channel, and the download then runs without progress messages.
std::optional<std::int64_t> channel_of(const Json& body) {
  auto it = body.find("onEvent");
  if (it == body.end() || !it->is_object()) return std::nullopt;
  auto id = it->find("channel");
  if (id == it->end() || !id->is_number_integer()) return std::nullopt;
  return id->get<std::int64_t>();
}

}  // namespace

std::optional<UpdaterConfig> updater_config_at_start(const char* url_variable, const char* key_variable, bool automation,
                                                     std::ostream& errors) {
  std::string endpoint = compiled_update_url();
  std::string key = compiled_update_public_key();
  // A null pointer means the variable isn't set, and the compiled value stays.
  if (url_variable != nullptr) endpoint = url_variable;
  if (key_variable != nullptr) {
    // The key decides what the program trusts: a test seam, honoured only under automation.
    if (automation) key = key_variable;
    else errors << "VASK_UPDATE_PUBLIC_KEY is ignored without --automation\n";
  }
  return build_updater_config(key, endpoint);
}

void set_updater_config(std::optional<UpdaterConfig> config) { current_config() = std::move(config); }
const std::optional<UpdaterConfig>& updater_config() { return current_config(); }

void register_update_commands(CommandTable& table) {
  table.set_handler("updates_available", [](CommandContext&) { return Answer::json(updater_config().has_value()); });
}

// One update the check found. Its download is staged in a folder beside the install folder,
// removed with the handle.
struct UpdaterService::Update {
  std::uint64_t rid = 0;
  AvailableUpdate info;
  std::mutex lock;  // one download or install of this update at a time
  fs::path staging;  // empty until the first download
  // True only between a complete download and the next download or a successful install.
  bool downloaded = false;

  fs::path package() const { return staging / "package.tar.gz"; }
  ~Update() {
    if (staging.empty()) return;
    // The error code keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(staging, ignored);
  }
};

UpdaterService::UpdaterService(UpdaterConfig config, AppHandle& app, fs::path install, std::string current_version)
    : config_(std::move(config)), app_(app), install_(std::move(install)), current_version_(std::move(current_version)) {}

UpdaterService::~UpdaterService() = default;

// Returns a shared owner, so the update survives a `close` that comes while it is in use. A
// missing or negative `rid` is treated like an unknown one.
std::shared_ptr<UpdaterService::Update> UpdaterService::find(const Json& body) {
  auto it = body.find("rid");
  if (it == body.end() || !it->is_number_unsigned()) return nullptr;
  std::lock_guard guard(lock_);
  auto found = updates_.find(it->get<std::uint64_t>());
  return found == updates_.end() ? nullptr : found->second;
}

bool UpdaterService::close(std::uint64_t rid) {
  std::shared_ptr<Update> dropped;  // removed outside the lock, after a running step lets go
  // Declared after `dropped`, so it is released first, and deleting the folder doesn't hold up
  // other requests. If a step is still running, the folder goes when that step ends.
  std::lock_guard guard(lock_);
  auto it = updates_.find(rid);
  if (it == updates_.end()) return false;
  dropped = std::move(it->second);
  updates_.erase(it);
  return true;
}

void UpdaterService::discard() {
  // Updates held by a running step keep their files until the step lets go.
  std::lock_guard guard(lock_);
  updates_.clear();
}

Status UpdaterService::download(Update& update, const std::string& window, const Json& body) {
  // The caller must hold `update.lock`. A repeated download reuses the folder that is already
  // there.
  if (update.staging.empty()) {
    auto staging = make_staging_folder(install_);
    if (!staging) return Status(staging.error());
    update.staging = *staging;
  }
  std::error_code ignored;
  fs::remove(update.package(), ignored);
  // Cleared before the transfer starts, so a failed retry can't leave an earlier download marked
  // as ready to install.
  update.downloaded = false;
  ChannelWriter channel(app_, window, channel_of(body));
  // The callbacks refer to the local `channel`, so they are valid only during this call.
  DownloadEvents events{[&](auto length) { channel.started(length); }, [&](std::size_t bytes) { channel.chunk(bytes); }};
  if (auto done = download_update(config_, update.info, update.package(), events); !done) {
    // Nothing of a failed download stays beside the install folder.
    fs::remove_all(update.staging, ignored);
    update.staging.clear();
    return done;
  }
  channel.finished();
  update.downloaded = true;
  return ok_status();
}

// The caller must hold `update.lock`. Success clears the staging folder and the flag, so
// installing again needs a new download; a failure returns with both unchanged.
Status UpdaterService::install(Update& update) {
  if (!update.downloaded) return Status::failure("The update hasn't been downloaded.");
  auto done = install_update(update.package(), update.staging, install_);
  if (!done) return done;
  // The old files stayed aside only until every rename succeeded.
  std::error_code ignored;
  fs::remove_all(update.staging, ignored);
  update.staging.clear();
  update.downloaded = false;
  return ok_status();
}

void UpdaterService::handle(std::string_view command, const Json& body, const std::string& window, Reply reply) {
  if (command == "check") {
    // The default is 30 seconds. A timeout that isn't a positive number is ignored, and a fraction
    // is dropped, so 1500.7 becomes 1500 ms.
    std::chrono::milliseconds timeout(30000);
    if (auto it = body.find("timeout"); it != body.end() && it->is_number() && it->get<double>() > 0)
      timeout = std::chrono::milliseconds(static_cast<std::int64_t>(it->get<double>()));
    runtime_.spawn([this, timeout, reply] {
      auto checked = check_for_update(config_, current_version_, timeout);
      if (!checked) {
        reply.answer(Answer::message(checked.error().message));
        return;
      }
      if (!checked->has_value()) {
        reply.answer(Answer::json(nullptr));
        return;
      }
      auto update = std::make_shared<Update>();
      update->info = std::move(**checked);
      {
        // The number is taken and the entry stored under one lock, so checks that finish together
        // get different handles.
        std::lock_guard guard(lock_);
        update->rid = next_rid_++;
        updates_[update->rid] = update;
      }
      const auto& info = update->info;
      reply.answer(Answer::json(Json{{"rid", update->rid},
                                     {"version", info.version},
                                     {"currentVersion", info.current_version},
                                     {"date", info.date.empty() ? Json(nullptr) : Json(info.date)},
                                     {"body", info.notes}}));
    });
    return;
  }
  // The combined command sets both flags, so a single task below serves the three commands.
  const bool downloads = command == "download" || command == "download_and_install";
  const bool installs = command == "install" || command == "download_and_install";
  if (!downloads && !installs) {
    reply.answer(Answer::message("The shell command plugin:updater|" + std::string(command) + " isn't available in this build of Vask."));
    return;
  }
  auto update = find(body);
  if (!update) {
    reply.answer(Answer::message("The update isn't known any more; check for updates again."));
    return;
  }
  // The window and body are copied because the caller's references may be gone when the task runs.
  // `mutable` allows the captured handle to be reset.
  runtime_.spawn([this, update, window, body, downloads, installs, reply]() mutable {
    Answer answer = Answer::json(nullptr);
    {
      // A second request gets a message at once instead of waiting. The steps are chained, so
      // install runs only if the download succeeded or wasn't asked for. The block ends before the
      // handle is reset, because the mutex lives in the update and must be unlocked before that
      // can destroy it.
      std::unique_lock busy(update->lock, std::try_to_lock);
      if (!busy.owns_lock()) {
        answer = Answer::message("The update is already being downloaded or installed.");
      } else if (auto done = downloads ? download(*update, window, body) : ok_status(); !done) {
        answer = Answer::message(done.error().message);
      } else if (auto installed = installs ? install(*update) : ok_status(); !installed) {
        answer = Answer::message(installed.error().message);
      }
    }
    // Let go of the handle first: a close that follows the answer removes the staged files.
    update.reset();
    reply.answer(std::move(answer));
  });
}

}  // namespace vask::app
