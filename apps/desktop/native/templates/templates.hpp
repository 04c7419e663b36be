// The template commands: listing, renaming and removing stored templates, saving a project or
// importing a class kit or Pandoc template into the store, and new projects from a stored
// template or a source archive. Each runs as a task of the blocking pool.
#pragma once

#include "apps/desktop/native/ipc/command_table.hpp"
#include "core/json/decode.hpp"
#include "core/templates/operations.hpp"

namespace vask::app {

void register_template_commands(CommandTable& table);

}  // namespace vask::app

namespace vask {
template <>
struct Decode<TemplateMeta> {
  static TemplateMeta from(const Json& value);
};
template <>
struct Decode<TemplateFile> {
  static TemplateFile from(const Json& value);
};
}  // namespace vask
