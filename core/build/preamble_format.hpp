// The precompiled preamble: a TeX format made in the background from the main file's preamble
// with mylatexformat, so later builds with the same preamble fingerprint skip reading it.
// Nothing waits for a format; one that can't be made is never tried again while the program
// runs.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

namespace vask {

struct BuildContext;
struct ChildCommand;
struct FormatState;

struct FormatRequest {
  std::string fingerprint;
  std::string preamble;
  std::filesystem::path formats_dir;  // <build>/formats
};

// Starts the format build on a detached thread unless the fingerprint failed, is being built
// or has its format already. Returns at once. The build thread's caller.
void start_format_build(BuildContext& context, const std::filesystem::path& bin_dir, const FormatRequest& request,
                        const std::string& search_path, const std::filesystem::path& working_dir);

// The format thread's body: dumps the preamble to "<fingerprint>.fmt" (through a rename, so a
// build never sees half a format), keeps only the newest format, and marks the fingerprint
// failed on any failure, the time limit included.
void build_preamble_format(std::filesystem::path bin_dir, FormatRequest request, std::string search_path,
                           std::filesystem::path working_dir, std::shared_ptr<FormatState> formats);

// Runs a background child of the formats (a dump, a check) to its end or to the formats' time
// limit, killed with them when they are stopped. Standard output goes into `output` when one
// is given, standard error is dropped. True for exit status 0.
bool run_format_child(const ChildCommand& command, FormatState& formats, std::string* output = nullptr);

// Kills the format builds running now and lets no new one start. Any thread.
void stop_format_builds(FormatState& formats);

}  // namespace vask
