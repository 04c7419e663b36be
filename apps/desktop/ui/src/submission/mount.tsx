// Provides the submission dialog for the frame's "submission" slot, while a project with a
// main file is open.
import { provideView, type SlotProps } from "../app/views";
import { openSessionOf } from "../actions/projectActions";
import { SubmissionDialog } from "./SubmissionDialog";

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
