// The bridge to texlab, the language server beside the executable: starts it for a project,
// writes the front end's messages to its input with Content-Length framing, and turns its
// output back into "language-server://message" events, one reader thread per server.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "apps/desktop/native/app/app_handle.hpp"
#include "apps/desktop/native/ipc/command_table.hpp"
#include "core/base/result.hpp"

namespace vask::app {

inline constexpr std::string_view kLanguageServerMessageEvent = "language-server://message";
inline constexpr std::string_view kLanguageServerExitEvent = "language-server://exit";

// Bytes of framed messages waiting for the server at most; one message alone always fits.
inline constexpr std::size_t kLanguageServerQueueLimit = 64u << 20;

// The queue of one server's input and the thread that writes it out. Any thread may push; the
// writer owns the descriptor and closes it when it ends.
class LanguageServerWriter {
 public:
  LanguageServerWriter(int input, std::size_t limit = kLanguageServerQueueLimit);
  ~LanguageServerWriter();  // lets the thread finish on its own
  LanguageServerWriter(const LanguageServerWriter&) = delete;
  LanguageServerWriter& operator=(const LanguageServerWriter&) = delete;

  // Queues the bytes; fails without waiting when an earlier write failed or the queue is full.
  Status push(std::string bytes);
  // Drops what is still queued; the thread ends once a write in progress returns.
  void close();

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

// Generations tell servers apart: every start that succeeds takes the next number (the first
// is 1), and messages carry the number of the server they came from.
//
//   no server --start--> running --stop / failed start--> no server
//   running --start--> (old one killed, its reader sends exit) running with the next generation
//
// The commands run on the main thread, so nothing here waits for the server: messages go into
// a queue that one writer thread per server empties into its input. A server that stops
// reading fills the queue up to kLanguageServerQueueLimit bytes; later sends fail at once.
// The running-server lock is held across a whole send and a whole stop; the counter has a lock
// of its own, never held with the other.
class LanguageServerBridge {
 public:
  LanguageServerBridge() = default;
  ~LanguageServerBridge();  // stops the server and waits for every reader thread
  LanguageServerBridge(const LanguageServerBridge&) = delete;
  LanguageServerBridge& operator=(const LanguageServerBridge&) = delete;

  // Starts texlab in the canonical `project` folder; answers its generation.
  Result<std::uint64_t> start(AppHandle& app, std::string_view project);
  // Writes one framed message to the server of `generation`.
  Status send(std::uint64_t generation, std::string_view message);
  // Kills and forgets the running server, if any.
  void stop();

 private:
  struct Running {
    std::uint64_t generation = 0;
    pid_t pid = -1;
    int pidfd = -1;  // -1 where the system has no process descriptors
    std::shared_ptr<LanguageServerWriter> writer;
  };
  struct Reader {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  void join_finished_readers(bool all);

  std::mutex running_lock_;
  std::optional<Running> running_;
  std::mutex counter_lock_;
  std::uint64_t counter_ = 0;
  std::mutex readers_lock_;
  std::vector<Reader> readers_;
};

// Stops and forgets the running server of `server`.
void stop_language_server(LanguageServerBridge& server);

// The reader thread's body: reads `output` 16 KiB at a time, emits each complete frame's body
// as [generation, text], and emits the generation on "language-server://exit" when the output
// ends. Closes `output`.
void read_lsp_output(AppHandle& app, int output, std::uint64_t generation);

void register_language_server_commands(CommandTable& table);

}  // namespace vask::app
