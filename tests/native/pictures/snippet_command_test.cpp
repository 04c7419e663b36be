/*
 * Exercises the snippet_render command and the context that its renders share. Without TeX the
 * command answers "unavailable" and leaves the shared state empty; with TeX, the first render
 * stores a context for that bin folder and later ones reuse it. Malformed requests and bad project
 * folders are refused with exact messages. The last test calls snippet_context_for directly, so it
 * needs no TeX.
 */
#include "apps/desktop/native/pictures/snippets.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "apps/desktop/native/app/state_types.hpp"
#include "core/pictures/context.hpp"
#include "tests/support/fake_app.hpp"
#include "tests/support/temp_folder.hpp"

namespace vask::app {
namespace {

namespace fs = std::filesystem;
using testing::call_command;
using testing::FakeApp;
using testing::TempFolder;

// A locator whose search places hold no TeX at all.
ToolLocator hidden_tex(const fs::path& empty_folder) {
  ToolLocator locator;
  // Copies the folder path into the closure, since the locator is returned and may be used after
  // the argument is gone.
  locator.tex_places = [empty_folder] {
    TexSearchPlaces places;
    places.path_value = empty_folder.native();
    places.texlive_root = empty_folder / "texlive";
    places.before_years.clear();
    places.after_years = {empty_folder};
    return places;
  };
  return locator;
}

class SnippetCommandTest : public ::testing::Test {
 protected:
  Answer call(const CommandTable& table, Json request) {
    return call_command(table, app_, states_, "snippet_render", Json{{"request", std::move(request)}});
  }
  // Builds the object form of a request. It has five fields, while the positional form has six
  // places; the one left out here is passed as null there.
  Json request(const std::string& project) const {
    return Json{{"project", project}, {"root", "main.tex"}, {"engine", "pdflatex"}, {"slot", "s"},
                {"body", "\\begin{tikzpicture}\\draw (0,0) -- (1,1);\\end{tikzpicture}"}};
  }

  TempFolder temp_;
  FakeApp app_{temp_.path()};
  SharedStates states_{std::nullopt, std::nullopt};
};

TEST_F(SnippetCommandTest, AnswersUnavailableWithoutTexAndMakesNoContext) {
  CommandTable table;
  register_snippet_commands(table, hidden_tex(temp_.folder("empty")));
  temp_.folder("p");
  const Answer answer = call(table, request((temp_.path() / "p").native()));
  ASSERT_EQ(answer.kind, Answer::Kind::json) << answer.value.dump();
  EXPECT_EQ(answer.value, Json::parse(R"({"status":"unavailable","svg":null,"pdf":null,"marks":[],"errors":[],)"
                                      R"("cached":false,"millis":0})"));
  // The answer alone wouldn't show this: finding no TeX must also leave no context behind in the
  // shared state.
  EXPECT_FALSE(states_.snippets().context);
}

TEST_F(SnippetCommandTest, RejectsABadRequestOrProjectBeforeRendering) {
  CommandTable table;
  register_snippet_commands(table, hidden_tex(temp_.folder("empty")));
  const fs::path file = temp_.write("file.txt", "x");
  // Five elements where six are expected, so the refusal names length 5.
  Json short_array = Json::array({"/p", "main.tex", "pdflatex", "s", "body"});
  // The folder "/p" is never created. The expected message is still about the missing field, which
  // shows that the request is parsed before the project is looked at.
  Json missing_slot = request("/p");
  missing_slot.erase("slot");
  const std::vector<std::pair<Json, std::string>> cases = {
      {short_array, "invalid args `request` for command `snippet_render`: invalid length 5, expected struct "
                    "SnippetRequest with 6 elements"},
      {missing_slot, "invalid args `request` for command `snippet_render`: missing field `slot`"},
      {request(file.native()), file.native() + " isn't a folder."},
      {request((temp_.path() / "gone").native()),
       (temp_.path() / "gone").native() + ": No such file or directory (os error 2)"},
  };
  for (const auto& [arguments, message] : cases) {
    SCOPED_TRACE(arguments.dump());
    const Answer answer = call(table, arguments);
    ASSERT_EQ(answer.kind, Answer::Kind::failure);
    EXPECT_EQ(answer.value, Json(message));
  }
}

TEST_F(SnippetCommandTest, RendersThroughTheContextOfTheInstalledTex) {
  const auto tex = detect_tex_distribution();
  // A real render needs an installed TeX, so the test is skipped on a machine without one.
  if (!tex) GTEST_SKIP() << "no TeX distribution";
  CommandTable table;
  register_snippet_commands(table);
  temp_.write("p/main.tex", "\\documentclass{article}\n\\usepackage{tikz}\n\\begin{document}\n\\end{document}\n");
  // The order is project, root, engine, slot, the optional value as null, then body. Moving an
  // entry would hand its value to another field.
  Json positional = Json::array({(temp_.path() / "p").native(), "main.tex", "pdflatex", "s", nullptr,
                                 "\\begin{tikzpicture}\\draw (0,0) -- (1,1);\\end{tikzpicture}"});
  const Answer answer = call(table, positional);
  ASSERT_EQ(answer.kind, Answer::Kind::json) << answer.value.dump();
  EXPECT_EQ(answer.value["status"], "rendered") << answer.value.dump();
  const auto context = states_.snippets().context;
  ASSERT_TRUE(context);
  // Compares by path components, so a different spelling of the same folder, such as a doubled
  // slash, doesn't fail the test.
  EXPECT_TRUE(same_path_components(context->bin_dir, tex->bin_dir));

  // Sends the same snippet in object form. It has to hit the cache entry of the positional
  // request, so both forms must read as the same request.
  const Answer again = call(table, request((temp_.path() / "p").native()));
  EXPECT_EQ(again.value["cached"], true) << again.value.dump();
  EXPECT_EQ(states_.snippets().context, context);
}

TEST(SnippetContextFor, KeepsTheContextOfTheSameBinFolderAndReplacesAnother) {
  SnippetStateRecord state;
  const auto first = snippet_context_for(state, "/usr/bin");
  EXPECT_EQ(claim_slot(*first, "s"), 1u);
  // The doubled and trailing slashes don't count as another folder, so the same context object
  // comes back.
  EXPECT_EQ(snippet_context_for(state, "/usr//bin/"), first);
  const auto other = snippet_context_for(state, "/opt/tex/bin");
  EXPECT_NE(other, first);
  EXPECT_EQ(state.context, other);
  // Slot numbers belong to a context: "s" was already claimed once in the first one, yet it starts
  // again at 1 here.
  EXPECT_EQ(claim_slot(*other, "s"), 1u);
  EXPECT_EQ(claim_slot(*first, "s"), 2u);  // a render still holding the old context goes on there
}

}  // namespace
}  // namespace vask::app
