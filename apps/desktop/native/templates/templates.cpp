/*
 * Handlers that turn page requests into calls on the template store and answer with JSON or an
 * error message. A handler decodes its arguments first, then finds the store folder through
 * `store_or_fail`, then runs one store operation. Operations that yield a template share
 * `info_answer`, and those that create a project share `path_answer`. The `meta` and `files`
 * arguments are decoded by the `Decode` specialisations at the end, which are declared in the
 * header so that they are known before a handler uses them.
 */
#include "apps/desktop/native/templates/templates.hpp"

#include "apps/desktop/native/ipc/context.hpp"
#include "core/base/utf8.hpp"
#include "core/convert/pandoc.hpp"

namespace vask::app {
namespace fs = std::filesystem;
namespace {

// `fail` must not return here, because the next line dereferences `store`. Callers can therefore
// use the path without a check.
fs::path store_or_fail(CommandContext& context) {
  auto store = templates_dir(context.app().data_dir());
  if (!store) fail("Vask couldn't find its data folder.");
  return *store;
}

// An error becomes a plain message. A success is already compact JSON text and is passed on as it
// is, without being parsed again.
Answer info_answer(const TemplateResult<TemplateInfo>& made) {
  if (!made) return Answer::message(template_error_text(made.error()));
  return Answer::json_text(std::make_shared<const std::string>(template_info_compact(*made)));
}

// A Linux path may hold bytes that aren't UTF-8, which JSON text can't carry, so the conversion is
// lossy. Such a path can reach the page changed.
Answer path_answer(const fs::path& path) { return Answer::json(Json(to_utf8_lossy(path.native()))); }

}  // namespace

void register_template_commands(CommandTable& table) {
  table.set_handler("templates_list", [](CommandContext& context) {
    auto listed = list_templates(store_or_fail(context));
    if (!listed) return Answer::message(template_error_text(listed.error()));
    // The array is joined by hand because each entry is already JSON text. Two entries give [a,b],
    // and an empty store gives [] rather than an error.
    std::string text = "[";
    for (std::size_t i = 0; i < listed->size(); ++i) {
      if (i > 0) text += ",";
      text += template_info_compact((*listed)[i]);
    }
    text += "]";
    return Answer::json_text(std::make_shared<const std::string>(std::move(text)));
  });
  table.set_handler("templates_remove", [](CommandContext& context) {
    const auto id = context.arg<std::string>("id");
    auto removed = remove_template(store_or_fail(context), id);
    if (!removed) return Answer::message(template_error_text(removed.error()));
    return Answer::json(nullptr);
  });
  table.set_handler("templates_rename", [](CommandContext& context) {
    const auto id = context.arg<std::string>("id");
    const auto name = context.arg<std::string>("name");
    const auto description = context.arg<std::string>("description");
    return info_answer(rename_template(store_or_fail(context), id, name, description));
  });
  table.set_handler("templates_save_project", [](CommandContext& context) {
    const auto project = context.arg<std::string>("project");
    const auto name = context.arg<std::string>("name");
    const auto description = context.arg<std::string>("description");
    return info_answer(save_project_as_template(store_or_fail(context), project, name, description));
  });
  table.set_handler("templates_import_class", [](CommandContext& context) {
    const auto paths = context.arg<std::vector<std::string>>("paths");
    // The range constructor turns each string into a path and keeps the order of the page's
    // selection.
    std::vector<fs::path> selection(paths.begin(), paths.end());
    return info_answer(import_class_kit(store_or_fail(context), selection));
  });
  table.set_handler("templates_import_pandoc", [](CommandContext& context) {
    const auto path = context.arg<std::string>("path");
    return info_answer(import_pandoc_template(store_or_fail(context), path));
  });
  table.set_handler("templates_create_project", [](CommandContext& context) {
    const auto id = context.arg<std::string>("id");
    const auto parent = context.arg<std::string>("parent");
    const auto name = context.arg<std::string>("name");
    const auto meta = context.arg<TemplateMeta>("meta");
    const auto files = context.arg<std::vector<TemplateFile>>("files");
    const fs::path store = store_or_fail(context);
    // The search result is passed on unchecked. A missing Pandoc matters only when the operation
    // itself reports `pandoc_missing`.
    const auto pandoc = find_pandoc(context.app().data_dir());
    auto made = create_project_from_template(store, id, parent, name, meta, files, pandoc);
    if (!made) {
      const std::string text = template_error_text(made.error());
      // The prefix lets the page offer the Pandoc download.
      if (made.error().kind == TemplateError::Kind::pandoc_missing) return Answer::message("pandoc-missing:" + text);
      return Answer::message(text);
    }
    return path_answer(*made);
  });
  // This command doesn't call `store_or_fail`, so it also works when there is no data folder. Its
  // error carries a finished message and needs no `template_error_text`.
  table.set_handler("templates_create_project_from_archive", [](CommandContext& context) {
    const auto archive = context.arg<std::string>("archive");
    const auto parent = context.arg<std::string>("parent");
    const auto name = context.arg<std::string>("name");
    auto made = create_project_from_archive(archive, parent, name);
    if (!made) return Answer::message(made.error().message);
    return path_answer(*made);
  });
}

}  // namespace vask::app

namespace vask {

// The fields are optional, so one that is left out keeps the value of a default `TemplateMeta`.
TemplateMeta Decode<TemplateMeta>::from(const Json& value) {
  RecordReader reader(value, "TemplateMeta");
  TemplateMeta out;
  reader.optional("title", out.title);
  reader.optional("date", out.date);
  reader.optional("authors", out.authors);
  return out;
}

// Unlike the metadata, both fields are required: a file can't be written without its path or its
// contents.
TemplateFile Decode<TemplateFile>::from(const Json& value) {
  RecordReader reader(value, "TemplateFile");
  TemplateFile out;
  reader.required("path", out.path);
  reader.required("contents", out.contents);
  return out;
}

}  // namespace vask
