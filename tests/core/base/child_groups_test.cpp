#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "core/base/child_groups.hpp"
#include "core/build/build_process.hpp"

namespace vask {
namespace {

// Gone or a zombie: either way it no longer runs.
bool still_runs(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z';
}

TEST(ChildGroups, QuittingEndsEveryGroupAChildLeadsAndForgetsReapedOnes) {
  // The way builds, pictures, formats and warm engines start: the child leads a group, and
  // what it starts in turn stays in that group.
  const ChildCommand command{"/bin/sh", {"-c", "sleep 300 & echo $!; wait"}, std::nullopt, {}, true};
  SpawnResult started = start_child(command);
  ASSERT_TRUE(started.ok) << started.error;
  std::string line;
  char c;
  while (::read(started.child.stdout_fd, &c, 1) == 1 && c != '\n') line += c;
  const pid_t grandchild = std::stoi(line);

  // A child already reaped is never signalled: its id may belong to someone else by now.
  SpawnResult short_lived = start_child(ChildCommand{"/bin/true", {}, std::nullopt, {}, true});
  ASSERT_TRUE(short_lived.ok);
  EXPECT_EQ(short_lived.child.group->reap(), 0);

  end_child_groups();
  const int status = started.child.group->reap();
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  for (int i = 0; i < 200 && still_runs(grandchild); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(still_runs(grandchild));
  for (int fd : {started.child.stdout_fd, started.child.stderr_fd, short_lived.child.stdout_fd, short_lived.child.stderr_fd})
    if (fd >= 0) ::close(fd);
}

}  // namespace
}  // namespace vask
