// The workspace: header, sidebar, side panel, editor column and preview, with the floating
// sidebar or side panel over the editor in narrow windows.
import type { Settings } from "../settings/schema";
import { NoticeBanner } from "../widgets/NoticeBanner";
import { PreviewSplitter } from "../widgets/PreviewSplitter";
import type { FrameController, SidePanel } from "./FrameController";
import { Header } from "./Header";
import { PREVIEW_MIN, SIDE_PANEL_WIDTH, SIDEBAR_WIDTH } from "./layout";
import { Slot } from "./Slot";
import type { SlotName } from "./views";

const PANEL_SLOTS: Record<SidePanel, SlotName> = {
  document: "documentPanel",
  bibliography: "bibliographyPanel",
  search: "searchPanel",
  sync: "syncPanel",
};

export const CONFLICT_TEXT = "This file has merge conflicts. Choose what to keep in a side-by-side view.";

export function Workspace({ frame, settings }: { frame: FrameController; settings: Settings }) {
  const state = frame.state;
  const layout = frame.layout();
  const session = state.project;
  const active = frame.activePath();
  const panel = state.sidePanel;
  const saveError = session?.saveError() ?? null;
  const showConflict = active !== null && state.mergeConflicts.has(active);
  const floatingPanelLeft = layout.docked ? SIDEBAR_WIDTH : 0;

  return (
    <div className="workspace">
      <Header frame={frame} settings={settings} sidebarShown={layout.docked || layout.sidebarFloating} />
      <div className="workspace-body">
        {layout.docked ? (
          <aside className="sidebar" style={{ width: SIDEBAR_WIDTH }}>
            <Slot name="sidebar" frame={frame} />
          </aside>
        ) : null}
        {panel && layout.sidePanelDocked ? (
          <aside className="side-panel" style={{ width: SIDE_PANEL_WIDTH }}>
            <Slot name={PANEL_SLOTS[panel]} frame={frame} />
          </aside>
        ) : null}
        <main className="editor-column">
          <Slot name="missingFileBanner" frame={frame} />
          {showConflict ? (
            <div className="frame-banner" role="alert">
              <span>{CONFLICT_TEXT}</span>
              <button type="button" onClick={() => frame.resolveConflicts(active)}>
                Resolve conflicts
              </button>
            </div>
          ) : null}
          {saveError ? <Slot name="saveFailedBanner" frame={frame} /> : null}
          {state.research.shown ? <Slot name="researchBoard" frame={frame} /> : <Slot name="editor" frame={frame} />}
          {state.notice && !saveError ? (
            <NoticeBanner notice={state.notice} onDismiss={(inside) => frame.dismissNotice(inside)} />
          ) : null}
        </main>
        {state.previewShown && !state.research.shown ? (
          <>
            <PreviewSplitter
              width={layout.previewWidth}
              min={PREVIEW_MIN}
              max={layout.previewMax}
              defaultWidth={layout.splitterDefault}
              onResize={(width) => frame.resizePreview(width)}
              onCommit={(width) => frame.commitPreview(width)}
            />
            <section className="preview-column" style={{ width: layout.previewWidth }}>
              <Slot name="preview" frame={frame} />
            </section>
          </>
        ) : null}
        {layout.sidebarFloating || layout.sidePanelFloating ? (
          <div className="floating-scrim" data-testid="floating-scrim" onClick={() => frame.closeFloating()} />
        ) : null}
        {layout.sidebarFloating ? (
          <aside className="sidebar floating" style={{ width: SIDEBAR_WIDTH }}>
            <Slot name="sidebar" frame={frame} />
          </aside>
        ) : null}
        {panel && layout.sidePanelFloating ? (
          <aside className="side-panel floating" style={{ width: SIDE_PANEL_WIDTH, left: floatingPanelLeft }}>
            <Slot name={PANEL_SLOTS[panel]} frame={frame} />
          </aside>
        ) : null}
      </div>
    </div>
  );
}
