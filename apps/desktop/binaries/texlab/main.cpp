// Vask's LaTeX language server: the protocol over standard input and output.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string_view>

#include "apps/desktop/binaries/texlab/server.hpp"
#include "core/lsp/framing.hpp"

namespace {

bool write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(STDOUT_FILENO, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

int main() {
  // A client that went away shows as a failed write, not as a signal.
  std::signal(SIGPIPE, SIG_IGN);
  vask::texlab::Server server;
  vask::lsp::FrameReader reader;
  char buffer[vask::lsp::kReadChunkSize];
  while (true) {
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return server.exited() ? server.exit_code() : 1;
    for (const auto& message : reader.feed(buffer, static_cast<std::size_t>(got))) {
      for (const auto& reply : server.handle(message))
        if (!write_all(vask::lsp::frame_lsp_message(reply))) return 1;
      if (server.exited()) return server.exit_code();
    }
  }
}
