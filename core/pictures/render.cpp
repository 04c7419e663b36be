/*
 * Answers a picture request from the disk cache, from remembered results, or by building it.
 * render_snippet settles the preamble, derives the keys, looks in both stores, then takes a place
 * in the build gate and tries plans in order until one gives a final outcome. Two keys steer this:
 * the preamble key finds the plan that worked before, and the cache key, which adds the body,
 * finds the finished result. The shared maps in the context are read and changed under their own
 * locks.
 */
#include "core/pictures/render.hpp"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "core/base/file_io.hpp"
#include "core/base/utf8.hpp"
#include "core/build/preamble.hpp"
#include "core/pictures/cache.hpp"
#include "core/pictures/document.hpp"
#include "core/pictures/process.hpp"
#include "core/pictures/tex_run.hpp"
#include "core/workspace/project_paths.hpp"

namespace vask {
namespace fs = std::filesystem;

namespace {

// These classes are tried only as themselves; any other class gets a second round with article in
// its place.
constexpr std::string_view kKnownClasses[] = {"article",  "book",     "report",  "amsart",  "amsbook",
                                              "amsproc",  "scrartcl", "scrreprt", "scrbook", "standalone"};

// The names go into the hashed keys, so changing a spelling makes existing cache entries
// unreachable.
std::string_view engine_variant(TexEngine engine) {
  switch (engine) {
    case TexEngine::pdflatex: return "Pdflatex";
    case TexEngine::xelatex: return "Xelatex";
    case TexEngine::lualatex: return "Lualatex";
  }
  return "Pdflatex";
}

bool is_regular(const fs::path& path) {
  // With the error code, a missing or unreadable path answers false instead of throwing.
  std::error_code error;
  return fs::is_regular_file(path, error);
}

}  // namespace

bool dvisvgm_available(const fs::path& bin_dir) { return is_regular(bin_dir / "dvisvgm"); }

SnippetKeys snippet_keys(std::string_view preamble, TexEngine engine, bool dvisvgm, const fs::path& main_folder,
                         std::string_view body) {
  SnippetKeys keys;
  // Gives "Pdflatextrue", for example. Whether dvisvgm is there counts because it decides which
  // plans are possible, so installing it leads to a fresh render.
  keys.engine_tag = std::string(engine_variant(engine)) + (dvisvgm ? "true" : "false");
  // The preamble text goes in so that editing a file it \inputs renders the picture again.
  keys.inputs = preamble_fingerprint("", preamble, {main_folder});
  Fnv1a preamble_hash;
  for (std::string_view field : {preamble, std::string_view(keys.engine_tag), std::string_view(keys.inputs)}) {
    preamble_hash.mix(field);
    // The separator keeps neighbouring fields apart; without it "ab" then "c" would hash like "a"
    // then "bc".
    preamble_hash.mix_separator();
  }
  keys.preamble = preamble_hash.hex();
  Fnv1a cache_hash;
  // Builds on the preamble key, so a changed preamble, engine or input changes both keys, while a
  // changed body changes just this one.
  cache_hash.mix(keys.preamble);
  cache_hash.mix_separator();
  cache_hash.mix(body);
  cache_hash.mix_separator();
  keys.cache = cache_hash.hex();
  return keys;
}

std::vector<SnippetPlan> snippet_plans(std::string_view preamble, bool dvisvgm) {
  const auto document_class = preamble_document_class(preamble);
  // A preamble without a class counts as known, since document_prefix then adds a plain standalone
  // line.
  const bool known = !document_class || std::find(std::begin(kKnownClasses), std::end(kKnownClasses),
                                                  *document_class) != std::end(kKnownClasses);
  std::vector<SnippetPlan> plans;
  for (std::uint8_t class_mode : {0, 1}) {
    if (class_mode == 1 && known) break;
    // An unknown class with dvisvgm gives the (class, output) modes (0,0), (0,1), (1,0), (1,1); a
    // known class without it gives just (0,1). Output mode 1 is never skipped, so the list is
    // never empty.
    for (std::uint8_t output_mode : {0, 1}) {
      if (output_mode == 0 && !dvisvgm) continue;
      plans.push_back(SnippetPlan{std::nullopt, class_mode, output_mode});
    }
  }
  return plans;
}

SnippetResult render_snippet(SnippetContext& context, SnippetRequest request) {
  const auto started = std::chrono::steady_clock::now();
  auto finish = [started](SnippetResult result) { return finish_result(std::move(result), started); };
  // Claimed before any check, so a request that is answered from a cache still outdates an older
  // one in its slot.
  const std::uint64_t generation = claim_slot(context, request.slot);

  // The main file's folder feeds TeX's search path and the keys, so `root` must stay inside
  // the project even when the editor sends the text itself.
  auto root = normalize_relative_path(request.root);
  if (!root) return finish(snippet_failure("The main file is outside the project."));
  request.root = *root;

  std::string preamble;
  if (request.preamble) {
    // Text sent by the editor may be a whole file or just a preamble, so a missing
    // \begin{document} is accepted here but not for the file on disk.
    const auto start = find_document_start(*request.preamble);
    preamble = start ? request.preamble->substr(0, *start) : *request.preamble;
  } else {
    const auto text = read_file_if_readable(fs::path(request.project) / request.root);
    const auto start = text && is_valid_utf8(*text) ? find_document_start(*text) : std::nullopt;
    if (!start)
      return finish(snippet_failure(
          "The main file has no \\begin{document}, so there's no preamble to build the picture with."));
    preamble = text->substr(0, *start);
  }

  const fs::path snippets_dir = fs::path(request.project) / ".vask" / "build" / "snippets";
  const fs::path cache_dir = snippets_dir / "cache";
  const fs::path main_folder = snippet_main_folder(request.project, request.root);
  const bool dvisvgm = dvisvgm_available(context.bin_dir);
  const SnippetKeys keys = snippet_keys(preamble, request.engine, dvisvgm, main_folder, request.body);

  if (auto entry = read_cache_entry(cache_dir, keys.cache)) {
    // An entry that promises a PDF counts only while that file is still there; otherwise the
    // picture is built again.
    if (!entry->pdf || is_regular(cache_dir / (keys.cache + ".pdf"))) {
      SnippetResult hit;
      hit.status = SnippetStatus::rendered;
      hit.svg = std::move(entry->svg);
      if (entry->pdf) hit.pdf = "snippets/cache/" + keys.cache + ".pdf";
      hit.marks = std::move(entry->marks);
      hit.cached = true;
      return finish(std::move(hit));
    }
  }
  {
    // Failures are remembered here, so the same broken picture isn't built again until one of its
    // keys changes.
    std::unique_lock hold(context.results_lock);
    if (auto it = context.results.find(keys.cache); it != context.results.end()) {
      SnippetResult remembered = it->second;
      hold.unlock();
      remembered.cached = true;
      return finish(std::move(remembered));
    }
  }

  BuildGatePlace place(context);
  // A newer request may have claimed the slot before this one got its place, so check before
  // starting any work.
  if (!slot_is_current(context, request.slot, generation)) return finish(snippet_cancelled());

  std::vector<SnippetPlan> plans;
  {
    std::lock_guard hold(context.plans_lock);
    // A remembered plan is tried alone, without the others as fallbacks.
    if (auto it = context.plans.find(keys.preamble); it != context.plans.end()) plans = {it->second};
  }
  if (plans.empty()) plans = snippet_plans(preamble, dvisvgm);

  auto memoise = [&](const SnippetPlan& plan) {
    std::lock_guard hold(context.plans_lock);
    context.plans.insert_or_assign(keys.preamble, plan);
  };
  std::optional<SnippetResult> last_failure;
  for (SnippetPlan& plan : plans) {
    SnippetBuildOutcome outcome = build_snippet(context, request, preamble, plan, generation, snippets_dir);
    switch (outcome.kind) {
      case SnippetBuildOutcome::Kind::rendered: {
        memoise(plan);
        // Copied first, because the result is moved into the store on the next line.
        const std::optional<std::string> built_pdf = outcome.result.pdf;
        SnippetResult stored = store_snippet_cache(cache_dir, keys.cache, std::move(outcome.result));
        if (plan.output_mode == 1 && built_pdf) {
          std::error_code ignored;
          // The PDF's folder goes only after the store has run, which needs the file.
          fs::remove_all(fs::path(*built_pdf).parent_path(), ignored);
        }
        return finish(std::move(stored));
      }
      case SnippetBuildOutcome::Kind::failed:
        // This failure is final for the picture, so no other plan is tried, and the plan is kept
        // for the next body with the same preamble.
        memoise(plan);
        remember_result(context, keys.cache, outcome.result);
        return finish(std::move(outcome.result));
      case SnippetBuildOutcome::Kind::plan_failed:
        // Keeps the latest failure as the answer in case the remaining plans fail too.
        last_failure = std::move(outcome.result);
        break;
      case SnippetBuildOutcome::Kind::cancelled:
        // Nothing is remembered for a cancelled run, since it says nothing about the picture or
        // the plan.
        return finish(snippet_cancelled());
    }
  }
  {
    std::lock_guard hold(context.plans_lock);
    // Forgets a remembered plan that no longer works, so the next body with this preamble goes
    // through the full list again.
    context.plans.erase(keys.preamble);
  }
  SnippetResult answer = last_failure ? std::move(*last_failure) : snippet_failure("The picture didn't build.");
  remember_result(context, keys.cache, answer);
  return finish(std::move(answer));
}

}  // namespace vask
