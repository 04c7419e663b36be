/*
 * Answers two commands, one that previews a submission and one that writes its archive. Both
 * decode the same arguments and build the plan through plan_from, so writing computes the plan
 * anew instead of accepting a file list from the caller.
 */
#include "apps/desktop/native/submission/submission.hpp"

#include <string>

#include "core/submission/submission.hpp"
#include "core/submission/submission_archive.hpp"
#include "core/workspace/project_folder.hpp"

namespace vask::app {
namespace {

struct PlanArguments {
  std::string project, root;
  SubmissionOptions options;
};

PlanArguments plan_arguments(CommandContext& context) {
  PlanArguments args;
  args.project = context.arg<std::string>("project");
  args.root = context.arg<std::string>("root");
  args.options = context.arg<SubmissionOptions>("options");
  return args;
}

// The project check, then the plan from the canonical folder.
SubmissionPlan plan_from(const PlanArguments& args) {
  const auto& [project, root, options] = args;
  auto folder = resolve_project_folder(project);
  // fail must not return: the lines after each check dereference the result.
  if (!folder) fail(folder.error().message);
  auto plan = plan_submission(*folder, root, options);
  if (!plan) fail(archive_error_text(plan.error()));
  // The move hands the plan out of the local result without copying its file list.
  return std::move(*plan);
}

Answer submission_plan(CommandContext& context) {
  const SubmissionPlan plan = plan_from(plan_arguments(context));
  Json files = Json::array();
  for (const SubmissionFile& file : plan.files) files.push_back({{"path", file.path}, {"size", file.size}});
  return Answer::json({{"files", std::move(files)}, {"totalSize", plan.total_size}, {"warnings", plan.warnings}});
}

// The target is read before planning, so that argument is decoded before the project folder is
// resolved. The answer is the plan's total_size, not the size of the finished archive.
Answer submission_write(CommandContext& context) {
  const PlanArguments args = plan_arguments(context);
  const auto target = context.arg<std::string>("target");
  const SubmissionPlan plan = plan_from(args);
  if (auto written = write_submission_archive(plan, target); !written) fail(written.error().message);
  return Answer::json(plan.total_size);
}

}  // namespace

void register_submission_commands(CommandTable& table) {
  table.set_handler("submission_plan", submission_plan);
  table.set_handler("submission_write", submission_write);
}

}  // namespace vask::app
