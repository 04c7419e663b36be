// The reference keys of a finished run: what the .aux, .bcf, .bbl, .bib files and the log say
// is still unsettled (citations, bibliography entries, cross-references), reduced to a digest
// that tells the build whether one more pass is due and whether it already tried that pass.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vask {

struct BuildContext;
struct BuildPaths;

// What the .aux files of a run (and the .bcf, for biber documents) name.
struct AuxSummary {
  std::set<std::string> cited;
  bool cite_all = false;                // a \citation{*}
  std::vector<std::string> databases;   // in order of appearance, repeats kept
  bool bibtex = false;                  // a \bibdata line: the document uses BibTeX
  std::set<std::string> labels;
};

struct BibFileKeys {
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
  std::uintmax_t size = 0;
  std::set<std::string> keys;
};

// Lives as long as its build context; guarded by the context's `references_lock`.
struct ReferenceMemory {
  std::map<std::filesystem::path, BibFileKeys> bib_cache;
  std::set<std::string> seen_states;  // digests a build already ran another pass for
};

// The job's .aux file and the files it \@input's, eight levels deep at most.
AuxSummary read_aux_files(const std::filesystem::path& build_dir, std::string_view job);

// Entry keys of a .bbl: \bibitem keys for BibTeX, \entry keys for biber.
std::set<std::string> bbl_entry_keys(std::string_view text, bool bibtex);

// Entry keys of a .bib text; @string, @preamble and @comment blocks give none.
std::set<std::string> bib_entry_keys(std::string_view text);

// FNV-1a over the build folder, then each key, each followed by a 0xFF byte.
std::string reference_digest(const std::filesystem::path& build_dir, const std::set<std::string>& keys);

// Adds the run's reference keys to `keys` and gives their digest when there are keys and the
// digest isn't among the states already acted on. Empties `seen_states` when nothing is
// unsettled. Never fails. The caller holds the lock of `memory`.
std::optional<std::string> collect_reference_state(ReferenceMemory& memory, const std::filesystem::path& build_dir,
                                                   std::string_view job, std::string_view log,
                                                   const std::vector<std::filesystem::path>& bib_folders,
                                                   std::set<std::string>& keys);

// The digest of a finished run's unsettled references (the nomenclature included), when
// another pass hasn't been tried for that state yet.
std::optional<std::string> collect_build_outputs(BuildContext& context, const BuildPaths& paths,
                                                 const std::filesystem::path& project);

// After the extra pass: remembers the state it left and the state that caused it, so that a
// state another pass can't settle doesn't cause a pass on every build.
void record_reference_state(BuildContext& context, const BuildPaths& paths, const std::filesystem::path& project,
                            const std::optional<std::string>& earlier);

}  // namespace vask
