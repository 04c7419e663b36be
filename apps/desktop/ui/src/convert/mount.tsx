// Provides the Pandoc download dialog for the frame's "pandocInstall" slot, the import dialog
// for its "import" slot and the export dialog for its "export" slot.
import { lazyView } from "../app/lazyView";
import { useSyncExternalStore } from "react";
import { pickOne } from "../bridge";
import { openSessionOf, prepareExport, type ImportRequest } from "../actions/projectActions";
import { IS_MAC } from "../app/platform";
import { provideView, type SlotProps } from "../app/views";
import type { ExportFormat } from "./ConversionClient";

// The dialogs load when they first open.
const PandocDialog = lazyView("the Pandoc dialog", () => import("./PandocDialog").then((module) => module.PandocDialog), "dialog");
const ImportDialog = lazyView("the import dialog", () => import("./ImportDialog").then((module) => module.ImportDialog), "dialog");
const ExportDialog = lazyView("the export dialog", () => import("./ExportDialog").then((module) => module.ExportDialog), "dialog");

function PandocSlot({ frame }: SlotProps) {
  const state = useSyncExternalStore(frame.subscribe, () => frame.state);
  const request = state.pandocDialog;
  if (!request) return null;
  return <PandocDialog onClose={() => frame.closePandocDialog()} onInstalled={(status) => request.onInstalled?.(status)} />;
}

const pickLocation = () => pickOne({ title: "Choose where to create the project", directory: true });

function ImportSlot({ frame }: SlotProps) {
  const state = useSyncExternalStore(frame.subscribe, () => frame.state);
  const request = state.importRequest as ImportRequest | null;
  if (!request) return null;
  return (
    <ImportDialog
      key={request.source}
      source={request.source}
      kind={request.kind}
      location={request.location}
      mac={IS_MAC}
      pickLocation={pickLocation}
      onOpen={(folder) => frame.openProjectFlow(folder)}
      onClose={() => {
        frame.set({ importRequest: null });
        frame.editor?.focus?.();
      }}
    />
  );
}

function ExportSlot({ frame }: SlotProps) {
  const state = useSyncExternalStore(frame.subscribe, () => frame.state);
  const session = openSessionOf(frame);
  const root = session?.root() ?? null;
  const close = () => {
    frame.set({ exportFormat: null });
    frame.editor?.focus?.();
  };
  if (!state.exportFormat || !session || !root) return null;
  return (
    <ExportDialog
      format={state.exportFormat as ExportFormat}
      dir={session.dir}
      root={root}
      rootText={session.openText(root) ?? session.knownDiskText(root) ?? ""}
      projectName={session.name}
      mac={IS_MAC}
      prepare={() => prepareExport(session)}
      onClose={close}
    />
  );
}

export function mountConversionViews(): void {
  provideView("pandocInstall", PandocSlot);
  provideView("import", ImportSlot);
  provideView("export", ExportSlot);
}

mountConversionViews();
