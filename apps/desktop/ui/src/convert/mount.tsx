// Provides the Pandoc download dialog for the frame's "pandocInstall" slot and the import
// dialog for its "import" slot.
import { useSyncExternalStore } from "react";
import { pickOne } from "../bridge";
import type { ImportRequest } from "../actions/projectActions";
import { IS_MAC } from "../app/platform";
import { provideView, type SlotProps } from "../app/views";
import { ImportDialog } from "./ImportDialog";
import { PandocDialog } from "./PandocDialog";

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

export function mountConversionViews(): void {
  provideView("pandocInstall", PandocSlot);
  provideView("import", ImportSlot);
}

mountConversionViews();
