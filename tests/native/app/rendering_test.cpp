/*
 * Checks when `software_gl_only` chooses software drawing, with plain files in a temporary folder
 * in place of device nodes, since the expected answers turn on file names and the switch value.
 */
#include "apps/desktop/native/app/rendering.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Case {
  const char* name;
  std::vector<const char*> devices;  // null: no device folder at all
  const char* always_software;
  bool software;
};

TEST(SoftwareGlOnly, FollowsTheRenderNodeAndMesasSwitch) {
  const Case cases[] = {
      {"no device folder", {nullptr}, nullptr, true},
      {"display card without a render node", {"card0"}, nullptr, true},
      {"render node", {"card0", "renderD128"}, nullptr, false},
      {"render node, software asked", {"renderD128"}, "1", true},
      {"render node, software asked by word", {"renderD128"}, "true", true},
      {"render node, switch off", {"renderD128"}, "0", false},
      {"render node, switch empty", {"renderD128"}, "", false},
  };
  for (const Case& c : cases) {
    // The process id keeps test processes that run side by side out of each other's folders;
    // clearing the folder first drops what an aborted run with the same id left.
    const fs::path root = fs::temp_directory_path() / ("vask-rendering-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    const fs::path dri = root / "dri";
    // `front()` needs a non-empty list, so the case without a folder holds one null.
    if (c.devices.front() != nullptr) {
      fs::create_directories(dri);
      for (const char* device : c.devices) std::ofstream(dri / device).put('\n');
    }
    EXPECT_EQ(vask::app::software_gl_only(dri, c.always_software), c.software) << c.name;
    fs::remove_all(root);
  }
}

}  // namespace
