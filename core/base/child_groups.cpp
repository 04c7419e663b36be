/*
 * Keeps a mutex-guarded set of child process ids from the moment each is remembered until just
 * before it is reaped, and sends SIGKILL to the group of each id still listed. Both reaping calls
 * first look for the exit with WNOWAIT, which leaves the zombie in place, then drop the id, and
 * only then reap.
 */
#include "core/base/child_groups.hpp"

#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <mutex>
#include <set>

namespace vask {
namespace {

// The one process-wide list: a child may be started by any state, and quitting must reach all.
struct Groups {
  std::mutex lock;
  std::set<pid_t> leaders;
};

Groups& groups() {
  static Groups instance;
  return instance;
}

void forget(pid_t leader) {
  Groups& all = groups();
  std::lock_guard hold(all.lock);
  all.leaders.erase(leader);
}

// Reaps a leader that has exited already (a zombie), without blocking.
int reap_exited(pid_t leader) {
  int status = 0;
  pid_t done;
  do {
    done = ::waitpid(leader, &status, 0);
  } while (done < 0 && errno == EINTR);
  return done < 0 ? -errno : status;
}

}  // namespace

void remember_child_group(pid_t leader) {
  Groups& all = groups();
  std::lock_guard hold(all.lock);
  all.leaders.insert(leader);
}

int reap_child_group(pid_t leader) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(leader), &info, WEXITED | WNOWAIT) != 0) {
    if (errno == EINTR) continue;
    const int error = errno;
    forget(leader);
    return -error;
  }
  forget(leader);
  return reap_exited(leader);
}

bool try_reap_child_group(pid_t leader, int* wait_status) {
  siginfo_t info{};
  while (::waitid(P_PID, static_cast<id_t>(leader), &info, WEXITED | WNOHANG | WNOWAIT) != 0) {
    if (errno == EINTR) continue;
    *wait_status = -errno;
    forget(leader);
    return true;
  }
  // With WNOHANG, waitid also returns 0 while the child still runs; the zeroed si_pid tells the
  // two apart.
  if (info.si_pid == 0) return false;
  forget(leader);
  *wait_status = reap_exited(leader);
  return true;
}

void end_child_groups() {
  Groups& all = groups();
  std::lock_guard hold(all.lock);
  // A negative pid addresses the whole group. The lock is held throughout, so the functions above
  // can't forget and reap a listed leader meanwhile.
  for (const pid_t leader : all.leaders) ::kill(-leader, SIGKILL);
}

}  // namespace vask
