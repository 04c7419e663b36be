// The process groups that the program's children lead, remembered from each child's start until
// it is reaped, so that quitting ends every one of them: a child in a group of its own keeps
// running after the program has ended unless someone signals that group.
#pragma once

#include <sys/types.h>

namespace vask {

// Any thread. `leader` leads a new process group (spawned with a group of its own).
void remember_child_group(pid_t leader);

// Waits until `leader` has exited, forgets its group and reaps it; the wait status, or -errno.
// The group is forgotten while the leader is still a zombie, so no later signal can reach a
// process that has taken over its id.
int reap_child_group(pid_t leader);

// Non-blocking form: true and the wait status once `leader` has exited and been reaped.
bool try_reap_child_group(pid_t leader, int* wait_status);

// Sends SIGKILL to every remembered group; at quit, from the main thread.
void end_child_groups();

}  // namespace vask
