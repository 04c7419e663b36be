// Provides the submission dialog for the frame's "submission" slot, while a project with a
// main file is open.
import { lazyView } from "../app/lazyView";
import { provideView, type SlotProps } from "../app/views";
import { openSessionOf } from "../actions/projectActions";

// The dialog loads when it first opens.
const SubmissionDialog = lazyView("the submission dialog", () => import("./SubmissionDialog").then((module) => module.SubmissionDialog), "dialog");

function SubmissionSlot({ frame }: SlotProps) {
  const session = openSessionOf(frame);
  const root = session?.root() ?? null;
  if (!session || root === null) return null;
  const close = () => {
    frame.closeDialog("submission");
    frame.editor?.focus?.();
  };
  return <SubmissionDialog dir={session.dir} root={root} projectName={session.name} onClose={close} />;
}

export function mountSubmissionDialog(): void {
  provideView("submission", SubmissionSlot);
}

mountSubmissionDialog();
