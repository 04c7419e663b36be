/*
 * Pins down which file names count as build output, using plain strings and no files.
 */
#include "core/workspace/project.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vask {
namespace {

// Case is ignored and a name must precede the extension, so "main.AUX" counts but ".aux" doesn't;
// "main.gz" fails although "main.synctex.gz" passes.
TEST(IsBuildArtifactName, KnowsTheBuildsExtensions) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"main.aux", true},          {"main.AUX", true},        {"main.synctex.gz", true},
      {"main.synctex(busy)", true}, {"main.run.xml", true},   {"main.fdb_latexmk", true},
      {"x.ilg", true},             {"aux", false},            {".aux", false},
      {"main.tex", false},         {"main.gz", false},        {"mainaux", false},
      {"notes.log", true},         {"a.xml", false},
  };
  for (const auto& [name, expected] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(is_build_artifact_name(name), expected);
  }
}

}  // namespace
}  // namespace vask
