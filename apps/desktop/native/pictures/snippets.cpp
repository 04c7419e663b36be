#include "apps/desktop/native/pictures/snippets.hpp"

#include "apps/desktop/native/app/state_types.hpp"
#include "core/build/tex.hpp"
#include "core/pictures/render.hpp"
#include "core/workspace/project_folder.hpp"

namespace vask::app {
namespace fs = std::filesystem;

std::shared_ptr<SnippetContext> snippet_context_for(SnippetStateRecord& state, const fs::path& bin_dir) {
  std::lock_guard hold(state.lock);
  if (!state.context || !same_path_components(state.context->bin_dir, bin_dir))
    state.context = std::make_shared<SnippetContext>(bin_dir);
  return state.context;
}

namespace {

Answer json_answer(const SnippetResult& result) {
  return Answer::json(Json::parse(snippet_result_json(result).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)));
}

Answer snippet_render(CommandContext& ctx, const ToolLocator& locator) {
  SnippetRequest request = ctx.arg<SnippetRequest>("request");
  auto folder = resolve_project_folder(request.project);
  if (!folder) fail(folder.error().message);
  request.project = folder->native();
  const auto tex = detect_tex_distribution(locator.tex_places());
  if (!tex) return json_answer(snippet_unavailable());
  std::shared_ptr<SnippetContext> context = snippet_context_for(ctx.states().snippets(), tex->bin_dir);
  return json_answer(render_snippet(*context, std::move(request)));
}

}  // namespace

void register_snippet_commands(CommandTable& table, ToolLocator locator) {
  table.set_handler("snippet_render", [locator](CommandContext& ctx) { return snippet_render(ctx, locator); });
}

}  // namespace vask::app
