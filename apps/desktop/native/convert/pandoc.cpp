/*
 * Installs, reports and removes Pandoc for the app. An install claims the slot in
 * PandocInstallerState, starts a detached thread for the download, then blocks in
 * wait_for_download until the thread sends its result or a cancel or stall ends the wait. The two
 * sides share a cancel flag, a byte counter and a ResultChannel through shared pointers, since the
 * thread can outlive the command that started it. A set flag both asks the work to stop and marks
 * the slot as free, so the install has to set it on its way out.
 */
#include "apps/desktop/native/convert/pandoc.hpp"

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>

#include "apps/desktop/native/app/state_types.hpp"

namespace vask::app {
namespace fs = std::filesystem;
namespace {

using Clock = std::chrono::steady_clock;
using InstallResult = Result<fs::path, PandocInstallError>;

// A cancel sets a flag without notifying the channel, so this step bounds how long it goes
// unnoticed.
constexpr auto kWaitStep = std::chrono::milliseconds(100);
constexpr auto kProgressGap = std::chrono::milliseconds(80);

// One result from the download thread to the waiting side; `gone` when the thread ended
// without one.
struct ResultChannel {
  std::mutex lock;
  std::condition_variable changed;
  std::optional<InstallResult> result;
  bool gone = false;

  // Sets either result or gone, never both; an empty value stands for a thread that ended without
  // a result.
  void send(std::optional<InstallResult> value) {
    std::lock_guard hold(lock);
    result = std::move(value);
    gone = !result.has_value();
    changed.notify_all();
  }
};

std::string data_folder_failure() { return "Vask couldn't find its data folder."; }

fs::path tools_dir_or_fail(AppHandle& app) {
  auto tools = pandoc_tools_dir(app.data_dir());
  if (!tools) fail(data_folder_failure());
  return *tools;
}

bool downloading(PandocInstallerState& state) {
  std::lock_guard hold(state.lock);
  return state.flag && !state.flag->load();
}

// The status record in its field order.
Answer status_answer(const PandocSettings& settings, const fs::path& tools) {
  const auto status = pandoc_status_json(read_pandoc_status(tools, settings.release(), settings.search_places()));
  return Answer::json_text(std::make_shared<const std::string>(status.dump()));
}

// Sends pandoc://progress for 0, for the total, and at most every 80 ms between them; the
// counter moves on every call so the stall watch sees bytes arrive.
class ProgressReporter {
 public:
  // last_sent_ starts one gap in the past, so that the first call isn't held back.
  ProgressReporter(AppHandle& app, CancelFlag cancel, std::shared_ptr<std::atomic<std::uint64_t>> counter,
                   std::uint64_t total)
      : app_(app), cancel_(std::move(cancel)), counter_(std::move(counter)), total_(total),
        last_sent_(Clock::now() - kProgressGap) {}

  void operator()(std::uint64_t done) {
    // Stored as done + 1 so that a first call with 0 already differs from the counter's initial 0,
    // and so that only a complete archive exceeds the total: with a total of 1000, 999 bytes give
    // 1000 and 1000 bytes give 1001.
    counter_->store(done + 1);
    // Keeps a thread that outlived its command from sending further progress.
    if (cancel_->load()) return;
    const auto now = Clock::now();
    if (done != 0 && done != total_ && now - last_sent_ < kProgressGap) return;
    last_sent_ = now;
    app_.emit("pandoc://progress", Json{{"done", done}, {"total", total_}});
  }

 private:
  AppHandle& app_;
  CancelFlag cancel_;
  std::shared_ptr<std::atomic<std::uint64_t>> counter_;
  std::uint64_t total_;
  Clock::time_point last_sent_;
};

// The waiting side: the thread's result, or the end of a cancel, a stall or a lost thread.
InstallResult wait_for_download(ResultChannel& channel, const CancelFlag& cancel,
                                const std::atomic<std::uint64_t>& counter, std::uint64_t total,
                                std::chrono::milliseconds stall_limit) {
  auto last_change = Clock::now();
  std::uint64_t last_value = 0;
  std::unique_lock hold(channel.lock);
  for (;;) {
    channel.changed.wait_until(hold, Clock::now() + kWaitStep, [&] { return channel.result || channel.gone; });
    // Tested before the flag, so a result that is already there wins over a cancel that came at
    // the same time.
    if (channel.result) return std::move(*channel.result);
    if (channel.gone) return PandocInstallError::download("the download stopped unexpectedly");
    if (cancel->load()) return PandocInstallError::of(PandocInstallErrorKind::cancelled);
    const std::uint64_t value = counter.load();
    // Once the archive is complete, unpacking and checking take as long as they need.
    if (value != last_value || value > total) {
      last_change = Clock::now();
      last_value = value;
      continue;
    }
    // The clock starts with the wait, so a connection that never delivers a byte runs into the
    // limit too. Setting the flag tells the thread, which holds the same one, to stop.
    if (Clock::now() - last_change > stall_limit) {
      cancel->store(true);
      return PandocInstallError::download("the connection stopped responding");
    }
  }
}

Answer pandoc_install(CommandContext& context, const PandocSettings& settings) {
  const auto release = settings.release();
  if (!release) return Answer::message(pandoc_install_error_text(PandocInstallError::of(PandocInstallErrorKind::no_release)));
  // Resolved before the slot is claimed: a failure after that would leave an unset flag behind,
  // and later installs would be refused as already downloading.
  const fs::path tools = tools_dir_or_fail(context.app());

  auto cancel = std::make_shared<std::atomic<bool>>(false);
  PandocInstallerState& state = context.states().pandoc_installer();
  {
    std::lock_guard hold(state.lock);
    // Test and claim share one lock, so of two installs at once only one gets the slot.
    if (state.flag && !state.flag->load()) return Answer::message("Pandoc is already downloading.");
    state.flag = cancel;
  }

  auto counter = std::make_shared<std::atomic<std::uint64_t>>(0);
  auto channel = std::make_shared<ResultChannel>();
  HttpAgentOptions agent_options;
  agent_options.extra_ca_file = settings.extra_ca_file;
  AppHandle& app = context.app();
  try {
    // app is held by reference and must outlive the thread; the other values are copied, the
    // shared pointers included.
    std::thread([=, &app] {
      std::optional<InstallResult> result;
      // An exception that left the thread's function would end the whole process.
      try {
        const HttpAgent agent(agent_options);
        ProgressReporter report(app, cancel, counter, release->archive.size);
        result = install_pandoc(agent, tools, *release, cancel, [&](std::uint64_t done) { report(done); });
      } catch (...) {
        result.reset();  // the waiting side reports the lost thread
      }
      channel->send(std::move(result));
    }).detach();
  } catch (const std::system_error&) {
    // The thread never started, so the empty result is sent from here and the wait returns at
    // once.
    channel->send(std::nullopt);
  }

  InstallResult result = wait_for_download(*channel, cancel, *counter, release->archive.size, settings.stall_limit);
  // Frees the slot whatever the result was, and silences a thread that is still running.
  cancel->store(true);
  if (result.ok()) return status_answer(settings, tools);
  if (result.error().kind == PandocInstallErrorKind::cancelled) return Answer::json(nullptr);
  return Answer::message(pandoc_install_error_text(result.error()));
}

}  // namespace

std::optional<PandocRelease> PandocSettings::release() const {
  if (release_override) return release_override;
  return pandoc_release(places);
}

PandocSettings PandocSettings::from_environment(bool automation) {
  PandocSettings settings;
  settings.places = PandocDownloadPlaces::from_environment();
  const char* ca = std::getenv("VASK_CA_FILE");
  const char* record = std::getenv("VASK_PANDOC_RELEASE_FILE");
  // The download places above are read in either case; only these two variables need automation.
  // An empty value counts as unset.
  if (!automation) {
    for (const char* name : {"VASK_CA_FILE", "VASK_PANDOC_RELEASE_FILE"})
      if (const char* value = std::getenv(name); value && *value)
        std::cerr << name << " is ignored: it is honoured only with --automation\n";
    return settings;
  }
  if (ca && *ca) settings.extra_ca_file = fs::path(ca);
  // A record that doesn't parse is reported and left out, so release() falls back to
  // pandoc_release.
  if (record && *record) {
    std::ifstream in(record, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = parse_pandoc_release(text.str());
    if (parsed.ok())
      settings.release_override = std::move(parsed.value());
    else
      std::cerr << record << ": " << parsed.error().message << "\n";
  }
  return settings;
}

void register_pandoc_commands(CommandTable& table, PandocSettings settings) {
  // The handlers outlive this call, so they share one constant copy of the settings.
  auto shared = std::make_shared<const PandocSettings>(std::move(settings));
  table.set_handler("pandoc_status", [shared](CommandContext& context) {
    return status_answer(*shared, tools_dir_or_fail(context.app()));
  });
  table.set_handler("pandoc_install", [shared](CommandContext& context) { return pandoc_install(context, *shared); });
  table.set_handler("pandoc_cancel", [](CommandContext& context) {
    PandocInstallerState& state = context.states().pandoc_installer();
    std::lock_guard hold(state.lock);
    if (state.flag) state.flag->store(true);
    return Answer::json(nullptr);
  });
  table.set_handler("pandoc_remove", [shared](CommandContext& context) {
    // Removing the folder during a download would pull it from under the thread that installs into
    // it.
    if (downloading(context.states().pandoc_installer()))
      return Answer::message("Pandoc is downloading. Cancel the download first.");
    const fs::path tools = tools_dir_or_fail(context.app());
    std::error_code error;
    fs::remove_all(tools, error);
    if (error && error != std::errc::no_such_file_or_directory)
      return Answer::message(pandoc_install_error_text(PandocInstallError::io(tools, error.value())));
    return status_answer(*shared, tools);
  });
}

}  // namespace vask::app
