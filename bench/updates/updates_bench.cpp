// Downloads a large signed package from a stand-in server on 127.0.0.1 and checks its
// signature the way the updater does, against `curl -o` followed by `minisign -V` on the same
// file in the same run; and how much the process's resident memory peaks above its level
// before while it downloads and checks.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "core/update/config.hpp"
#include "core/update/updater.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Signs a package of random bytes with a throwaway minisign key, forks a child that serves it over
// loopback, then times five rounds in which a shell command and vask::download_update each fetch
// and verify it. The target file is removed before either side runs, so both write a new one. Each
// side's median goes into the ratio, while the memory figure is the largest growth seen in a
// round. Once the rounds succeed, the server is stopped and the scratch folder removed.
double ms_since(Clock::time_point start) { return std::chrono::duration<double, std::milli>(Clock::now() - start).count(); }

// Sorts its own copy, so the caller's order stays. Five runs give index 2, the middle one; an even
// count would give the upper of the two middle values. The vector must not be empty.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The field must include its colon, because the number is parsed right behind it: atol skips the
// blanks and stops at the unit, so "VmRSS:   5120 kB" gives 5120. Without a matching line the
// result is 0.
long status_kib(const char* field) {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::string(field).size());
  return 0;
}

// Lets the base64 program do the encoding; -w0 keeps the output on one line with no newline to
// strip.
std::string base64_file(const fs::path& file) {
  const std::string command = "base64 -w0 '" + file.string() + "'";
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  char buffer[4096];
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// A child process that answers every GET with the package, by sendfile.
pid_t serve(const fs::path& package, int& port) {
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port stays zero from the value initialisation, so bind takes a free one and getsockname
  // reads back which.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(listener, 8);
  socklen_t length = sizeof address;
  ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  // The socket is listening before the fork, so a request the parent sends at once waits in the
  // backlog instead of being refused.
  const pid_t child = fork();
  if (child != 0) {
    ::close(listener);
    return child;
  }
  const off_t size = static_cast<off_t>(fs::file_size(package));
  while (true) {
    const int client = ::accept(listener, nullptr, nullptr);
    // _exit leaves without flushing the stdio buffers or running the exit handlers inherited from
    // the parent.
    if (client < 0) _exit(0);
    char request[4096];
    std::string head;
    // The request head may arrive in pieces, so reading goes on until the blank line that ends it,
    // or until the client stops sending.
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t got = ::read(client, request, sizeof request);
      if (got <= 0) break;
      head.append(request, static_cast<size_t>(got));
    }
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\nConnection: close\r\n\r\n";
    (void)!::write(client, answer.data(), answer.size());
    const int fd = ::open(package.c_str(), O_RDONLY);
    off_t offset = 0;
    // sendfile may send only part of the file and moves offset forward itself, which is why the
    // loop needs no body.
    while (offset < size && ::sendfile(client, fd, &offset, static_cast<size_t>(size - offset)) > 0) {
    }
    ::close(fd);
    ::close(client);
  }
}

int main(int argc, char** argv) {
  const int mebibytes = argc > 1 ? std::atoi(argv[1]) : 200;
  char pattern[] = "/tmp/vask-updates-bench-XXXXXX";
  const fs::path scratch = mkdtemp(pattern);
  const fs::path package = scratch / "package.tar.gz";
  {
    // Incompressible bytes, like a real compressed package.
    std::ofstream out(package, std::ios::binary);
    // The fixed seed gives the same bytes at every run of the same size.
    std::mt19937_64 random(42);
    // 131,072 words of 8 bytes make exactly 1 MiB, so the loop below counts mebibytes.
    std::vector<std::uint64_t> block(1 << 17);
    for (int i = 0; i < mebibytes; ++i) {
      for (auto& word : block) word = random();
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
    }
  }
  const fs::path key = scratch / "key";
  const std::string quiet = " </dev/null >/dev/null 2>&1";
  // -W makes a key without a password, so signing never waits for one. The second command leaves
  // its signature beside the package as package.tar.gz.minisig, where both sides look for it
  // later.
  if (std::system(("minisign -G -W -f -p '" + key.string() + ".pub' -s '" + key.string() + ".sec'" + quiet).c_str()) != 0 ||
      std::system(("minisign -S -s '" + key.string() + ".sec' -m '" + package.string() + "'" + quiet).c_str()) != 0) {
    std::fprintf(stderr, "updates: minisign failed\n");
    return 1;
  }
  int port = 0;
  const pid_t server = serve(package, port);
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/package.tar.gz";
  const auto config = *vask::build_updater_config(base64_file(key.string() + ".pub"),
                                                  "http://127.0.0.1:" + std::to_string(port) + "/updates/latest.json");
  vask::AvailableUpdate update{"9.9.9", "0.5.1", "", "", url, base64_file(package.string() + ".minisig")};
  std::printf("updates: package %.1f MB from a stand-in server on 127.0.0.1\n", fs::file_size(package) / 1e6);

  const int runs = 5;
  std::vector<double> ours_ms, reference_ms;
  long peak_growth_kib = 0;
  const fs::path downloaded = scratch / "downloaded";
  for (int i = 0; i < runs; ++i) {
    fs::remove(downloaded);
    auto start = Clock::now();
    // The && makes a failure of either program fail the whole command. The measured time includes
    // starting the shell and both programs.
    const std::string reference = "curl -s -o '" + downloaded.string() + "' '" + url + "' && minisign -V -q -p '" +
                                  key.string() + ".pub' -m '" + downloaded.string() + "' -x '" + package.string() + ".minisig'";
    if (std::system(reference.c_str()) != 0) {
      std::fprintf(stderr, "updates: the reference run failed\n");
      return 1;
    }
    reference_ms.push_back(ms_since(start));
    fs::remove(downloaded);

    // The peak is reset before each run, so it measures this run alone.
    std::ofstream("/proc/self/clear_refs") << "5";
    // Read after the reset, as the level to subtract: 20480 KiB here and a peak of 30720 KiB give
    // a growth of 10240 KiB, printed as 10.0 MiB.
    const long before = status_kib("VmRSS:");
    std::uint64_t received = 0;
    start = Clock::now();
    const auto done = vask::download_update(config, update, downloaded, {{}, [&](std::size_t n) { received += n; }});
    ours_ms.push_back(ms_since(start));
    if (!done) {
      std::fprintf(stderr, "updates: %s\n", done.error().message.c_str());
      return 1;
    }
    peak_growth_kib = std::max(peak_growth_kib, status_kib("VmHWM:") - before);
  }
  // The child waits in accept without end, so it takes a signal to stop it; waitpid then reaps it
  // before its package is deleted.
  kill(server, SIGTERM);
  waitpid(server, nullptr, 0);
  fs::remove_all(scratch);

  const double ours = median(ours_ms), reference = median(reference_ms);
  std::printf("updates: download and signature check median %.0f ms, curl -o + minisign -V median %.0f ms: %.2fx "
              "(target <= 1.3x: %s)\n",
              ours, reference, ours / reference, ours / reference <= 1.3 ? "met" : "NOT met");
  std::printf("updates: peak resident memory growth while downloading and checking %.1f MiB (target <= 32 MiB: %s)\n",
              peak_growth_kib / 1024.0, peak_growth_kib <= 32 * 1024 ? "met" : "NOT met");
  return 0;
}
