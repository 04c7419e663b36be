/*
 * Connects the command table to the functions of core/git. Each handler but git_cancel decodes its
 * arguments, then hands a lambda to local or network, which locates git for the project and runs
 * the lambda before returning; that is why the lambdas may capture the decoded arguments by
 * reference. local holds the shared git lock during the work, while network claims a cancel flag
 * and passes on a progress emitter. Results are unwrapped by take and unit, whose failures travel
 * as a CommandFailure carrying the GitError as JSON.
 */
#include "apps/desktop/native/git/git.hpp"

#include <exception>
#include <mutex>

#include "apps/desktop/native/workspace/files.hpp"
#include "apps/desktop/native/app/state_types.hpp"
#include "core/git/branches.hpp"
#include "core/git/commits.hpp"
#include "core/git/conflicts.hpp"
#include "core/git/diff.hpp"
#include "core/git/errors.hpp"
#include "core/git/history.hpp"
#include "core/git/remotes.hpp"
#include "core/git/runner.hpp"
#include "core/git/status.hpp"

namespace vask::app {
namespace {

using git::GitContext;
using git::GitError;
using git::GitResult;

// The one exit for a failure known as a GitError. Being noreturn, it lets guarded end its catch
// blocks with a call to it and no return value.
[[noreturn]] void reject(const GitError& error) { throw CommandFailure{git::git_error_json(error)}; }

// Yields the value or leaves by reject, so the code after a take needs no error branch. A value
// that is itself optional still has to be tested by the caller.
template <class T>
T take(GitResult<T> result) {
  if (!result) reject(result.error());
  return std::move(result.value());
}

// For operations with nothing to report: success is answered as null.
Json unit(git::GitUnitResult result) {
  if (!result) reject(result.error());
  return nullptr;
}

// Runs the blocking work of a command; a fault inside it fails the call as a GitError.
template <class Work>
Answer guarded(const CommandContext& context, Work&& work) {
  try {
    // work returns JSON and is wrapped here, so an exception thrown while its result is being
    // converted is caught as well.
    return Answer::json(work());
  } catch (const CommandFailure&) {
    // Has to come first: this already carries the GitError of take or unit, and the handlers below
    // would replace it with a general failure.
    throw;
  } catch (const std::exception& fault) {
    // With the name git_log and a what() of "bad", the text is: task git_log panicked with message
    // "bad".
    reject(GitError::failed("task " + context.name() + " panicked with message \"" + fault.what() + "\""));
  } catch (...) {
    reject(GitError::failed("task " + context.name() + " panicked"));
  }
}

// Arguments are decoded by the caller first, so a bad argument starts no git.
template <class Work>
Answer local(CommandContext& context, const std::string& project, Work&& work) {
  // Located before the lock is taken, so a failed lookup is reported without waiting for another
  // command's work.
  const GitContext git_context = take(context.states().git_runner().locate_git(project));
  return guarded(context, [&]() -> Json {
    // Taken inside guarded and held until the JSON is built. An exception from work releases it
    // while unwinding, before guarded turns the exception into a GitError.
    std::lock_guard lock(git::git_lock());
    return work(git_context);
  });
}

// Unlike local, this takes no git_lock(), so a long transfer doesn't hold up local commands by
// itself. The flag is claimed only after git is located; if the claim fails, no work runs and
// there is nothing to release.
template <class Work>
Answer network(CommandContext& context, const std::string& project, Work&& work) {
  const GitContext git_context = take(context.states().git_runner().locate_git(project));
  const git::CancelFlag flag = take(context.states().git_runner().begin_network_operation());
  // Sets the flag however the call ends, including by an exception out of guarded. It refers to
  // flag, so it must be declared after it and be destroyed first.
  struct Release {
    const git::CancelFlag& flag;
    ~Release() { flag->store(true); }
  } release{flag};
  AppHandle& app = context.app();
  const git::ProgressEmitter emit = [&app](const Json& payload) { app.emit(git::kProgressEvent, payload); };
  return guarded(context, [&]() -> Json { return work(git_context, flag, emit); });
}

// Starts as an array, so an empty list is answered as [] where a plain Json would be null. The
// order of the items is kept.
Json list_json(const auto& items, auto to_json) {
  Json out = Json::array();
  for (const auto& item : items) out.push_back(to_json(item));
  return out;
}

}  // namespace

void register_git_commands(CommandTable& table) {
  table.set_handler("git_status", [](CommandContext& c) {
    const auto project = c.arg<std::filesystem::path>("project").string();
    return local(c, project, [](const GitContext& g) -> Json {
      auto status = take(git::read_git_status(g));
      // Two levels: take rejects an error, while a successful read without a status is answered as
      // null.
      return status ? git::git_status_json(*status) : Json(nullptr);
    });
  });
  table.set_handler("git_diff", [](CommandContext& c) {
    const auto project = c.arg<std::filesystem::path>("project").string();
    const auto change = c.arg<git::Change>("change");
    return local(c, project, [&](const GitContext& g) { return git::file_diff_json(take(git::git_diff(g, change))); });
  });
  table.set_handler("git_commit_diff", [](CommandContext& c) {
    const auto project = c.arg<std::filesystem::path>("project").string();
    const auto rev = c.arg<std::string>("rev");
    const auto path = c.arg<std::string>("path");
    // A missing oldPath is no error; it reaches git_commit_diff as an empty optional.
    const auto old_path = c.optional_arg<std::string>("oldPath");
    return local(c, project,
                 [&](const GitContext& g) { return git::file_diff_json(take(git::git_commit_diff(g, rev, path, old_path))); });
  });
  table.set_handler("git_log", [](CommandContext& c) {
    const auto project = c.arg<std::filesystem::path>("project").string();
    const auto path = c.optional_arg<std::string>("path");
    const auto skip = c.arg<std::uint64_t>("skip");
    const auto limit = c.arg<std::uint64_t>("limit");
    return local(c, project, [&](const GitContext& g) {
      return list_json(take(git::git_log(g, path, skip, limit)), git::git_commit_json);
    });
  });
  table.set_handler("git_show_text", [](CommandContext& c) {
    const auto project = c.arg<std::filesystem::path>("project").string();
    const auto rev = c.arg<std::string>("rev");
    const auto path = c.arg<std::string>("path");
    return local(c, project, [&](const GitContext& g) -> Json {
      auto text = take(git::git_show_text(g, rev, path));
      // null says that there is no text, which differs from a text that exists but is empty,
      // answered as an empty string.
      return text ? Json(*text) : Json(nullptr);
    });
  });
  table.set_handler("git_restore_file", [](CommandContext& c) {
    const auto project = c.arg<std::filesystem::path>("project").string();
    const auto rev = c.arg<std::string>("rev");
    const auto path = c.arg<std::string>("path");
    const auto target = c.arg<std::string>("target");
    return local(c, project, [&](const GitContext& g) { return unit(git::git_restore_file(g, rev, path, target)); });
  });
  table.set_handler("git_branches", [](CommandContext& c) {
    const auto project = c.arg<std::filesystem::path>("project").string();
    return local(c, project,
                 [](const GitContext& g) { return list_json(take(git::git_branches(g)), git::git_branch_json); });
  });
  table.set_handler("git_create_branch", [](CommandContext& c) {
    const auto project = c.arg<std::filesystem::path>("project").string();
    const auto name = c.arg<std::string>("name");
    return local(c, project, [&](const GitContext& g) { return unit(git::git_create_branch(g, name)); });
  });
  table.set_handler("git_switch", [](CommandContext& c) {
    const auto project = c.arg<std::filesystem::path>("project").string();
    const auto name = c.arg<std::string>("name");
    const auto remote = c.optional_arg<std::string>("remote");
    return local(c, project, [&](const GitContext& g) { return unit(git::git_switch(g, name, remote)); });
  });
  table.set_handler("git_merge", [](CommandContext& c) {
    const auto project = c.arg<std::filesystem::path>("project").string();
    const auto name = c.arg<std::string>("name");
    // Answered in the same form as git_pull, so a caller can treat both outcomes alike.
    return local(c, project, [&](const GitContext& g) { return git::pull_outcome_json(take(git::git_merge(g, name))); });
  });
  table.set_handler("git_commit", [](CommandContext& c) {
    const auto project = c.arg<std::filesystem::path>("project").string();
    const auto message = c.arg<std::string>("message");
    const auto paths = c.arg<std::vector<std::string>>("paths");
    return local(c, project, [&](const GitContext& g) { return Json(take(git::git_commit(g, message, paths))); });
  });
  table.set_handler("git_init", [](CommandContext& c) {
    const auto project = c.arg<std::filesystem::path>("project").string();
    const auto ignore_pdf = c.optional_arg<std::string>("ignorePdf");
    const auto name = c.optional_arg<std::string>("name");
    const auto email = c.optional_arg<std::string>("email");
    const auto message = c.arg<std::string>("message");
    // Goes through local like the rest, so locate_git has to succeed for the folder before
    // git_init has run in it.
    return local(c, project, [&](const GitContext& g) { return unit(git::git_init(g, ignore_pdf, name, email, message)); });
  });
  table.set_handler("git_set_identity", [](CommandContext& c) {
    const auto project = c.arg<std::filesystem::path>("project").string();
    const auto name = c.arg<std::string>("name");
    const auto email = c.arg<std::string>("email");
    return local(c, project, [&](const GitContext& g) { return unit(git::set_git_identity(g, name, email)); });
  });
  table.set_handler("git_discard", [](CommandContext& c) {
    const auto project = c.arg<std::filesystem::path>("project").string();
    const auto change = c.arg<git::Change>("change");
    // The app's trash_project_item is passed in as a function, so which one git_discard gets is
    // decided here and not in core/git.
    return local(c, project, [&](const GitContext& g) { return unit(git::git_discard(g, change, trash_project_item)); });
  });
  table.set_handler("git_conflict", [](CommandContext& c) {
    const auto project = c.arg<std::filesystem::path>("project").string();
    const auto path = c.arg<std::string>("path");
    return local(c, project, [&](const GitContext& g) { return git::git_conflict_json(take(git::git_conflict(g, path))); });
  });
  table.set_handler("git_mark_resolved", [](CommandContext& c) {
    const auto project = c.arg<std::filesystem::path>("project").string();
    const auto path = c.arg<std::string>("path");
    return local(c, project, [&](const GitContext& g) { return unit(git::git_mark_resolved(g, path)); });
  });
  table.set_handler("git_resolve_side", [](CommandContext& c) {
    const auto project = c.arg<std::filesystem::path>("project").string();
    const auto path = c.arg<std::string>("path");
    const auto side = c.arg<git::ResolveSide>("side");
    return local(c, project, [&](const GitContext& g) { return unit(git::git_resolve_side(g, path, side)); });
  });
  table.set_handler("git_abort_merge", [](CommandContext& c) {
    const auto project = c.arg<std::filesystem::path>("project").string();
    return local(c, project, [](const GitContext& g) { return unit(git::git_abort_merge(g)); });
  });
  table.set_handler("git_add_remote", [](CommandContext& c) {
    const auto project = c.arg<std::filesystem::path>("project").string();
    const auto url = c.arg<std::string>("url");
    return local(c, project, [&](const GitContext& g) { return unit(git::git_add_remote(g, url)); });
  });
  table.set_handler("git_fetch", [](CommandContext& c) {
    const auto project = c.arg<std::filesystem::path>("project").string();
    // git_fetch, git_pull and git_push are the handlers that go through network; only they get a
    // cancel flag and an emitter.
    return network(c, project, [](const GitContext& g, const git::CancelFlag& flag, const git::ProgressEmitter& emit) {
      return Json(take(git::git_fetch(g, flag, emit)));
    });
  });
  table.set_handler("git_pull", [](CommandContext& c) {
    const auto project = c.arg<std::filesystem::path>("project").string();
    return network(c, project, [](const GitContext& g, const git::CancelFlag& flag, const git::ProgressEmitter& emit) {
      return git::pull_outcome_json(take(git::git_pull(g, flag, emit)));
    });
  });
  table.set_handler("git_push", [](CommandContext& c) {
    const auto project = c.arg<std::filesystem::path>("project").string();
    const auto publish = c.arg<bool>("publish");
    return network(c, project, [&](const GitContext& g, const git::CancelFlag& flag, const git::ProgressEmitter& emit) {
      return unit(git::git_push(g, publish, flag, emit));
    });
  });
  // Calls the runner directly, with neither a project nor git_lock(), so it doesn't queue behind a
  // local command here. It answers null whether or not an operation was running.
  table.set_handler("git_cancel", [](CommandContext& c) {
    c.states().git_runner().cancel();
    return Answer::json(nullptr);
  });
}

}  // namespace vask::app
