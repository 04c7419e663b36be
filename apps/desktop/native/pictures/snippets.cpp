/*
 * Answers the front end's commands for snippets and diagrams. Each handler reads its arguments
 * from the command context, resolves the project folder, calls into the core code and wraps the
 * outcome as JSON; a refusal goes out through fail with the core's message. Code after a fail call
 * uses the result it has just tested, so the handlers rely on fail not returning. Snippet renders
 * share one context through the state record, while the diagram handlers keep nothing between
 * calls.
 */
#include "apps/desktop/native/pictures/snippets.hpp"

#include "apps/desktop/native/app/state_types.hpp"
#include "core/build/tex.hpp"
#include "core/pictures/diagram.hpp"
#include "core/pictures/render.hpp"
#include "core/workspace/project_folder.hpp"
#include "core/workspace/project_paths.hpp"

namespace vask::app {
namespace fs = std::filesystem;

std::shared_ptr<SnippetContext> snippet_context_for(SnippetStateRecord& state, const fs::path& bin_dir) {
  std::lock_guard hold(state.lock);
  if (!state.context || !same_path_components(state.context->bin_dir, bin_dir))
    state.context = std::make_shared<SnippetContext>(bin_dir);
  return state.context;
}

namespace {

// Dumps with the replace handler, then parses again: bytes that aren't valid UTF-8 become
// replacement characters here instead of making a strict dump throw later.
Answer json_answer(const SnippetResult& result) {
  return Answer::json(Json::parse(snippet_result_json(result).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)));
}

// The TeX places are asked for on each request. Finding no TeX is an ordinary answer, not a
// failure, so the page can tell it from a bad project.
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

fs::path project_root_of(CommandContext& ctx) {
  auto folder = resolve_project_folder(ctx.arg<std::string>("project"));
  if (!folder) fail(folder.error().message);
  return *folder;
}

Answer diagram_stale_sources(CommandContext& ctx) {
  Json list = Json::array();
  for (auto& path : stale_diagram_sources(project_root_of(ctx))) list.push_back(std::move(path));
  return Answer::json(std::move(list));
}

fs::path project_path(const fs::path& root, const std::string& path) {
  auto resolved = resolve_project_path(root, path);
  if (!resolved) fail(std::string(project_path_error_text(resolved.error())));
  return *resolved;
}

Answer diagram_stale(CommandContext& ctx) {
  const fs::path root = project_root_of(ctx);
  const fs::path source = project_path(root, ctx.arg<std::string>("source"));
  // Source and output are both resolved against the root before their files are compared.
  const fs::path output = project_path(root, ctx.arg<std::string>("output"));
  return Answer::json(Json(is_output_stale(source, output)));
}

Answer diagram_create(CommandContext& ctx) {
  const fs::path root = project_root_of(ctx);
  auto made = create_diagram_source(root, ctx.arg<std::string>("source"), ctx.arg<std::string>("contents"),
                                    ctx.arg<bool>("unique"));
  if (!made) fail(made.error().message);
  // Answers the name create_diagram_source returned, which callers should use instead of the one
  // they asked for.
  return Answer::json(Json{{"source", *made}});
}

Answer diagram_export(CommandContext& ctx) {
  const fs::path root = project_root_of(ctx);
  auto done = export_diagram(root, ctx.arg<std::string>("output"), ctx.arg<std::string>("svg"));
  if (!done) fail(done.error().message);
  return Answer::json(nullptr);
}

}  // namespace

void register_snippet_commands(CommandTable& table, ToolLocator locator) {
  table.set_handler("diagram_stale_sources", diagram_stale_sources);
  table.set_handler("diagram_stale", diagram_stale);
  table.set_handler("diagram_create", diagram_create);
  table.set_handler("diagram_export", diagram_export);
  // The locator is captured by value because the handler runs long after this function has
  // returned.
  table.set_handler("snippet_render", [locator](CommandContext& ctx) { return snippet_render(ctx, locator); });
}

}  // namespace vask::app
