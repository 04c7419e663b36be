/*
 * Gathers what the toolchain report says about this machine: the TeX found, whether biber runs,
 * whether fast builds can work and how TeX could be installed. toolchain_report drives it, passing
 * the detected distribution to biber_check and fast_build_check, which start real programs and
 * wait for them, so it can block for seconds. The install hint matches words from os-release
 * against a fixed table of Linux families. The biber result is kept between calls under
 * biber_cache_lock until forget_biber_check or a check of another bin folder replaces it.
 */
#include "core/build/toolchain.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "core/base/file_io.hpp"
#include "core/build/path_text.hpp"
#include "core/base/utf8.hpp"

extern char** environ;

namespace vask {
namespace fs = std::filesystem;

namespace {

// One row for each group of related Linux distributions. `words` is matched against os-release,
// `display` begins the command shown to the user and `args` is what pkexec is given; `packages`
// ends both. The views point at string literals, so they stay valid for the whole run.
struct InstallFamily {
  std::vector<std::string_view> words;
  std::string_view display;
  std::vector<std::string_view> args;
  std::vector<std::string_view> packages;
};

const std::vector<InstallFamily>& install_families() {
  static const std::vector<InstallFamily> families = {
      {{"debian", "ubuntu"},
       "sudo apt install",
       {"env", "DEBIAN_FRONTEND=noninteractive", "apt-get", "install", "-y"},
       {"latexmk", "texlive-latex-extra", "texlive-fonts-recommended", "texlive-bibtex-extra",
        "texlive-plain-generic", "texlive-pictures", "texlive-science", "biber"}},
      {{"fedora", "rhel"},
       "sudo dnf install",
       {"dnf", "install", "-y"},
       {"texlive-scheme-medium", "texlive-mylatexformat", "latexmk", "biber"}},
      {{"arch"},
       "sudo pacman -S --needed",
       {"pacman", "-S", "--needed", "--noconfirm"},
       {"texlive-basic", "texlive-latex", "texlive-latexrecommended", "texlive-latexextra",
        "texlive-fontsrecommended", "texlive-binextra", "texlive-bibtexextra", "texlive-plaingeneric",
        "texlive-pictures", "texlive-mathscience", "biber"}},
      {{"opensuse", "suse"},
       "sudo zypper install",
       {"zypper", "--non-interactive", "install"},
       {"texlive-scheme-medium", "texlive-mylatexformat", "texlive-latexmk", "biber"}},
  };
  return families;
}

// Length of the Unicode white-space character at `at`, 0 when there is none.
std::size_t white_space_at(std::string_view text, std::size_t at) {
  // `at` must be less than the text's size. The result is a length in bytes, so the caller can
  // step over a whole character: 1 for a plain space, 2 or 3 for the sequences below.
  const unsigned char c = static_cast<unsigned char>(text[at]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0d)) return 1;
  auto starts = [&](std::string_view bytes) { return text.substr(at).starts_with(bytes); };
  if (starts("\xC2\x85") || starts("\xC2\xA0")) return 2;
  static constexpr std::string_view kThreeByte[] = {
      "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84",
      "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",
      "\xE2\x80\xA8", "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  for (const auto bytes : kThreeByte)
    if (starts(bytes)) return 3;
  return 0;
}

std::optional<std::string> read_utf8(const fs::path& path) {
  auto text = read_file_if_readable(path);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  return text;
}

std::optional<std::string> program_path_value() {
  const char* value = std::getenv("PATH");
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// Starts `program` with `args` in the program's own environment; `stdout_fd` -1 means the
// null device. Returns the pid or -1.
pid_t spawn_quiet(const fs::path& program, const std::vector<std::string>& args, int stdout_fd) {
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  // The copy made by dup2 doesn't inherit close-on-exec, so the child keeps the pipe as its
  // standard output while the original descriptor closes when the program starts.
  if (stdout_fd >= 0)
    posix_spawn_file_actions_adddup2(&files, stdout_fd, 1);
  else
    posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  // All the strings are in place before any pointer is taken. Adding one later could move them and
  // leave argv pointing at freed memory.
  std::vector<std::string> argv_text{program.native()};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& arg : argv_text) argv.push_back(arg.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn takes the path as given, without a PATH search, and returns the error number
  // instead of setting errno.
  const int error = ::posix_spawn(&pid, program.c_str(), &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  return error == 0 ? pid : -1;
}

std::mutex biber_cache_lock;
// Holds one bin folder and its result, failures included. Checking a second folder replaces the
// first.
std::optional<std::pair<fs::path, bool>> biber_cache;  // guarded by biber_cache_lock

bool run_biber_version(const fs::path& biber) {
  const pid_t pid = spawn_quiet(biber, {"--version"}, -1);
  if (pid < 0) return false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (true) {
    int status = 0;
    // Polls without blocking, so that the deadline can be enforced; a plain waitpid would hang for
    // as long as biber does. A biber ended by a signal counts as not working, just like a non-zero
    // exit.
    const pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (done < 0 && errno != EINTR) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return false;
    }
    // After the kill the child is still waited for, or it would stay behind as a zombie process.
    if (done == 0 && std::chrono::steady_clock::now() >= deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace

const std::string& texlive_download_url() {
  // Initialised once, even with several threads calling, so later changes to the variable have no
  // effect. An empty value counts as unset.
  static const std::string url = [] {
    const char* value = std::getenv("VASK_TEXLIVE_URL");
    return value != nullptr && *value != '\0' ? std::string(value) : std::string(kTexLiveDownloadUrl);
  }();
  return url;
}

std::vector<std::string> parse_os_release(std::string_view text) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    std::string_view value;
    // The prefix must begin the line, so "VERSION_ID=" isn't taken for "ID=". For example,
    // ID=ubuntu followed by ID_LIKE="debian" gives "ubuntu" and "debian".
    if (line.starts_with("ID="))
      value = line.substr(3);
    else if (line.starts_with("ID_LIKE="))
      value = line.substr(8);
    else
      continue;
    while (value.starts_with('"')) value.remove_prefix(1);
    while (value.ends_with('"')) value.remove_suffix(1);
    std::string word;
    for (std::size_t i = 0; i < value.size();) {
      if (const std::size_t space = white_space_at(value, i)) {
        if (!word.empty()) words.push_back(std::move(word));
        word.clear();
        i += space;
        continue;
      }
      const char c = value[i++];
      // Lowers ASCII letters only, whatever the locale, and leaves the bytes of other characters
      // untouched.
      word += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    }
    if (!word.empty()) words.push_back(std::move(word));
  }
  return words;
}

std::optional<fs::path> find_package_manager(std::string_view name, const std::optional<std::string>& path_value) {
  std::vector<fs::path> folders;
  if (path_value) folders = split_path_variable(*path_value);
  // These come after PATH, so they matter only when PATH is unset or lacks them.
  folders.emplace_back("/usr/bin");
  folders.emplace_back("/bin");
  for (const auto& folder : folders)
    if (auto found = executable_in(folder, name)) return found;
  return std::nullopt;
}

std::optional<fs::path> find_package_manager(std::string_view name) {
  return find_package_manager(name, program_path_value());
}

InstallHint tex_install_hint(const std::optional<std::string>& os_release, const std::optional<fs::path>& pkexec) {
  InstallHint hint;
  if (!os_release) return hint;
  const std::vector<std::string> words = parse_os_release(*os_release);
  const InstallFamily* family = nullptr;
  // The table's order decides, not the order of the words: a system that names both "debian" and
  // "arch" gets the debian row.
  for (const auto& row : install_families()) {
    for (const auto word : row.words)
      if (std::find(words.begin(), words.end(), word) != words.end()) family = &row;
    if (family) break;
  }
  if (!family) return hint;
  std::string command(family->display);
  for (const auto package : family->packages) command += " " + std::string(package);
  hint.command = command;
  // The command to type is offered even without pkexec; only the installer plan depends on it. On
  // Fedora the plan amounts to pkexec dnf install -y and the packages.
  if (pkexec) {
    InstallPlan plan;
    plan.program = to_utf8_lossy(pkexec->native());
    for (const auto arg : family->args) plan.args.emplace_back(arg);
    for (const auto package : family->packages) plan.args.emplace_back(package);
    hint.installer = std::move(plan);
  }
  return hint;
}

InstallHint tex_install_hint() {
  const auto pkexec = find_package_manager("pkexec");
  return tex_install_hint(read_utf8("/etc/os-release"), pkexec);
}

bool biber_check(const std::optional<TexDistribution>& tex) {
  if (!tex || !tex->biber) return false;
  {
    // The lock covers only the lookup and the store, not the run, which can take 20 seconds. Two
    // threads may therefore both run biber, and the later result stays.
    std::lock_guard hold(biber_cache_lock);
    if (biber_cache && same_path_components(biber_cache->first, tex->bin_dir)) return biber_cache->second;
  }
  const auto biber = find_biber(tex->bin_dir);
  if (!biber) return false;
  const bool works = run_biber_version(*biber);
  std::lock_guard hold(biber_cache_lock);
  biber_cache = std::make_pair(tex->bin_dir, works);
  return works;
}

// Needed after biber is installed or repaired, because a remembered failure would otherwise keep
// being returned for the same bin folder.
void forget_biber_check() {
  std::lock_guard hold(biber_cache_lock);
  biber_cache.reset();
}

bool fast_build_check(const std::optional<TexDistribution>& tex) {
  if (!tex || !tex->pdflatex || is_miktex(tex->bin_dir)) return false;
  int fds[2];
  // Close-on-exec keeps other children, started meanwhile by other threads, from inheriting the
  // write end and holding the pipe open.
  if (::pipe2(fds, O_CLOEXEC) != 0) return false;
  const pid_t pid = spawn_quiet(tex->bin_dir / "kpsewhich", {"mylatexformat.ltx"}, fds[1]);
  ::close(fds[1]);
  std::string output;
  char buffer[4096];
  // The parent has closed its write end by now, or read would never report the end. Reading comes
  // before waitpid, since a child that fills the pipe can't exit until someone empties it.
  while (pid >= 0) {
    const ssize_t count = ::read(fds[0], buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) break;
    output.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(fds[0]);
  if (pid < 0) return false;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  // A zero exit isn't enough: kpsewhich must also have printed something other than white space,
  // namely the path of the file.
  return output.find_first_not_of(" \t\n\f\r") != std::string::npos;
}

Result<nlohmann::ordered_json> toolchain_report(const TexSearchPlaces& places, const std::optional<fs::path>& tectonic) {
  const auto tex = detect_tex_distribution(places);
  const bool biber = biber_check(tex);
  const bool fast = fast_build_check(tex);
  const InstallHint hint = tex_install_hint();

  nlohmann::ordered_json out;
  if (tex) {
    // Checked before the path enters the JSON, because nlohmann's dump throws by default on a
    // string that isn't valid UTF-8.
    if (!is_valid_utf8(tex->bin_dir.native())) return Error{"path contains invalid UTF-8 characters"};
    out["texLive"] = nlohmann::ordered_json{{"name", tex->name},         {"binDir", tex->bin_dir.native()},
                                            {"pdflatex", tex->pdflatex}, {"xelatex", tex->xelatex},
                                            {"lualatex", tex->lualatex}, {"biber", tex->biber}};
  } else {
    out["texLive"] = nullptr;
  }
  out["tectonic"] = tectonic.has_value();
  out["biber"] = biber;
  out["fastBuilds"] = fast;
  out["fastBuildsSupported"] = true;
  nlohmann::ordered_json hint_json;
  hint_json["distribution"] = hint.distribution;
  hint_json["command"] = hint.command ? nlohmann::ordered_json(*hint.command) : nlohmann::ordered_json(nullptr);
  hint_json["url"] = hint.url;
  hint_json["installer"] = hint.installer ? install_plan_json(*hint.installer) : nlohmann::ordered_json(nullptr);
  hint_json["requires"] = nullptr;
  out["hint"] = hint_json;
  return out;
}

}  // namespace vask
