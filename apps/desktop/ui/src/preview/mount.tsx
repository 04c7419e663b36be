// Puts the preview pane into the frame's preview slot, fed from the open project's session.
import { useEffect, useMemo, useRef, useSyncExternalStore, type Ref } from "react";
import { failureText, openUrl, workspaceCommands } from "../bridge";
import { ProjectRcNotice } from "./ProjectRcNotice";
import { chordFor } from "../commands/bindings";
import { chordLabel } from "../commands/chord";
import type { FrameController } from "../app/FrameController";
import type { EditorHandle } from "../app/handles";
import { IS_MAC } from "../app/platform";
import { provideView, type SlotProps } from "../app/views";
import type { ProjectSession } from "../session";
import { openSessionOf } from "../actions/projectActions";
import type { PreviewPaneHandle, PreviewPaneProps } from "./PreviewPane";
import { lazyView } from "../app/lazyView";
import { isStale } from "./paneState";
import { findMissingFiles } from "../build";
import { missingOffers, missingPackagesRunner } from "../texinstall";
import { openCheatSheetAt } from "../aids/requests";

// The pane brings pdf.js, and its problems the cheat sheet's explanations: both load with the
// first project, not with the welcome screen.
let explanation: (message: string, command?: string | null) => string | null = () => null;
const PreviewPane = lazyView<PreviewPaneProps & { ref: Ref<PreviewPaneHandle> }>("the preview", async () => {
  const [pane, entries] = await Promise.all([import("./PreviewPane"), import("../editor/cheatsheet/entries")]);
  explanation = (message, command) => entries.findErrorEntry(message, command)?.id ?? null;
  return pane.PreviewPane;
});

// Opens a source file of the project and moves the editor to a line of it.
async function showSource(frame: FrameController, session: ProjectSession, file: string, line: number | null): Promise<void> {
  if (session.activePath() !== file) await session.select(file);
  const editor = frame.editor as (EditorHandle & { goToLine?: (line: number) => void }) | null;
  if (line !== null) editor?.goToLine?.(line);
  editor?.focus?.();
}

function PreviewSlot({ frame }: SlotProps) {
  const state = useSyncExternalStore(frame.subscribe, () => frame.state);
  const session = openSessionOf(frame);
  useSyncExternalStore(session ? session.subscribe : frame.subscribe, () => session?.version ?? 0);
  const pane = useRef<PreviewPaneHandle>(null);

  useEffect(() => {
    const handle = {
      reveal: () => pane.current?.reveal(),
      openSearch: () => pane.current?.openSearch(),
      zoomIn: () => pane.current?.zoomIn(),
      zoomOut: () => pane.current?.zoomOut(),
      zoomReset: () => pane.current?.zoomReset(),
      exportPdf: () => pane.current?.exportPdf(),
      print: () => pane.current?.print(),
      hasFocus: () => pane.current?.hasFocus() ?? false,
      runBenchmark: () => pane.current?.runBenchmark(),
    };
    frame.preview = handle;
    return () => {
      if (frame.preview === handle) frame.preview = null;
    };
  }, [frame]);

  const build = session?.build;
  // The same set of missing files is planned once, however many builds report it.
  const missingKey = findMissingFiles(build?.problems ?? []).join(",");
  useEffect(() => missingOffers.update(missingKey ? missingKey.split(",") : []), [missingKey]);
  useSyncExternalStore(missingOffers.subscribe, () => missingOffers.version);
  useSyncExternalStore(missingPackagesRunner.subscribe, () => missingPackagesRunner.version);
  const cursor = session?.cursor ?? null;
  const sync = build?.sync ?? null;
  const highlight = useMemo(() => (sync && cursor ? sync.forward(cursor.path, cursor.line) : null), [sync, cursor?.path, cursor?.line]);

  if (!session || !build) return null;
  const keyLabel = (id: string) => {
    const chord = chordFor(id, frame.settings.current.shortcuts);
    return chord ? chordLabel(chord, IS_MAC) : null;
  };
  return (
    <PreviewPane
      ref={pane}
      pdf={build.pdf}
      highlight={highlight}
      building={build.building}
      stale={isStale(build.pdf, build.lastBuild)}
      installHint={session.texMissing ? (session.toolchain?.hint ?? null) : null}
      downloading={session.usesTectonic && build.building && build.pdf === null}
      failure={build.failure}
      problems={build.problems}
      problemsOpen={state.problemsOpen}
      missing={missingOffers.offer()}
      projectDir={session.dir}
      projectName={session.name}
      keyLabel={keyLabel}
      onLocate={(page, x, y) => {
        const source = session.build.sync?.inverse(page, x, y);
        if (source) void showSource(frame, session, source.file, source.line).catch(() => undefined);
      }}
      onOpenProblem={(problem) => {
        if (problem.file) void showSource(frame, session, problem.file, problem.line).catch(() => undefined);
      }}
      onToggleProblems={(open) => frame.setProblemsOpen(open)}
      explanationFor={(problem) => explanation(problem.message, problem.command)}
      onExplain={(id) => openCheatSheetAt(frame, id)}
      onOpenUrl={(url) => void openUrl(url).catch(() => undefined)}
      rcNotice={
        build.lastBuild?.projectRc && (
          <ProjectRcNotice
            rc={build.lastBuild.projectRc}
            onTrust={async (digest) => {
              const root = session.root();
              if (root === null) return;
              await workspaceCommands.trustLatexmkRc(session.dir, root, digest).catch((failure: unknown) => {
                throw new Error(failureText(failure));
              });
              session.buildNow();
            }}
          />
        )
      }
    />
  );
}

provideView("preview", PreviewSlot);
