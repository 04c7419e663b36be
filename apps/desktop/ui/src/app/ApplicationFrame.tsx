// The main window's root view: launch screen, benchmark view, welcome screen or workspace,
// with Settings and the dialogs of other features over them.
import { useEffect, useSyncExternalStore } from "react";
import { attachCaptureDrops, CaptureReader } from "../capture/mount";
import { attachResearchCites } from "../research/views/mount";
import { useSettings } from "../settings/store";
import { applyTextVariables, applyTheme } from "../settings/theme";
import { SettingsView } from "../settings/SettingsView";
import type { DialogFlag, FrameController } from "./FrameController";
import { routeKeyDown } from "./keyRouting";
import { LaunchScreen } from "./LaunchScreen";
import { Slot } from "./Slot";
import { hasView } from "./views";
import { NoticeBanner } from "../widgets/NoticeBanner";
import { Workspace } from "./Workspace";
import "./theme.css";
import "./frame.css";

const DIALOG_SLOTS: readonly DialogFlag[] = [
  "palette",
  "layout",
  "newProject",
  "equation",
  "cheatsheet",
  "symbols",
  "saveTemplate",
  "submission",
  "zoteroCite",
  "capture",
];

// A typed number, so the block chrome's fade animates instead of jumping.
function registerTypingChrome(): void {
  try {
    CSS.registerProperty({ name: "--typing-chrome", syntax: "<number>", inherits: true, initialValue: "1" });
  } catch {
    // Registered already, or not supported: the fade then jumps.
  }
}
if (typeof CSS !== "undefined" && typeof CSS.registerProperty === "function") registerTypingChrome();

export function ApplicationFrame({ frame }: { frame: FrameController }) {
  const state = useSyncExternalStore(frame.subscribe, () => frame.state);
  const settings = useSettings(frame.settings);
  const faded = useSyncExternalStore(frame.fade.subscribe, () => frame.fade.faded);

  useEffect(() => {
    const detach = frame.attach();
    const detachDrops = attachCaptureDrops(frame);
    const detachCites = attachResearchCites(frame);
    void frame.launch();
    const onResize = () => frame.setWidth(window.innerWidth);
    const onKeyDown = (event: KeyboardEvent) =>
      routeKeyDown(
        event,
        {
          modalOpen: frame.modalOpen(),
          floatingOpen: frame.floatingOpen(),
          problemsOpen: frame.state.problemsOpen,
          shortcuts: frame.settings.current.shortcuts,
        },
        {
          typed: (e) => frame.fade.key(e),
          closeFloating: () => frame.closeFloating(),
          closeProblems: () => frame.setProblemsOpen(false),
          isEnabled: (id) => frame.isEnabled(id),
          run: (id) => void frame.runCommand(id),
          moveBlock: (direction) => frame.editor?.moveBlock?.(direction) ?? false,
        },
      );
    window.addEventListener("resize", onResize);
    window.addEventListener("keydown", onKeyDown, true);
    return () => {
      detach();
      detachDrops();
      detachCites();
      window.removeEventListener("resize", onResize);
      window.removeEventListener("keydown", onKeyDown, true);
    };
  }, [frame]);

  useEffect(() => {
    applyTheme(settings.theme);
    applyTextVariables(settings);
  }, [settings]);

  const view = frame.view();
  return (
    <div className="app-frame" data-typing={faded ? "" : undefined} data-view={view}>
      {view === "benchmark" ? <Slot name="benchmark" frame={frame} /> : null}
      {view === "launch" ? <LaunchScreen target={state.launchTarget} /> : null}
      {view === "welcome" ? (
        <div className="welcome-area">
          <div className="welcome-menu">
            <Slot name="menu" frame={frame} />
          </div>
          <Slot name="welcome" frame={frame} />
          {hasView("welcome") ? null : <WelcomeFailures frame={frame} />}
        </div>
      ) : null}
      {view === "workspace" ? <Workspace frame={frame} settings={settings} /> : null}
      {view !== "workspace" && view !== "benchmark" && state.notice ? <FrameNotice frame={frame} /> : null}
      {view !== "benchmark" ? <Slot name="updatePrompt" frame={frame} /> : null}
      {DIALOG_SLOTS.filter((flag) => state.dialogs.has(flag)).map((flag) => (
        <Slot key={flag} name={flag} frame={frame} />
      ))}
      {view === "workspace" ? <CaptureReader frame={frame} /> : null}
      {state.exportFormat !== null ? <Slot name="export" frame={frame} /> : null}
      {state.importRequest !== null ? <Slot name="import" frame={frame} /> : null}
      {state.fileHistory !== null ? <Slot name="fileHistory" frame={frame} /> : null}
      {state.fileViewer !== null ? <Slot name="fileViewer" frame={frame} /> : null}
      {state.project?.hasConflicts() ? <Slot name="conflictDialog" frame={frame} /> : null}
      {state.settingsSection !== null ? <SettingsView frame={frame} section={state.settingsSection} /> : null}
      {state.pandocDialog !== null ? <Slot name="pandocInstall" frame={frame} /> : null}
    </div>
  );
}

// Until the welcome screen is built in, its error line still has to reach the user.
function WelcomeFailures({ frame }: { frame: FrameController }) {
  const { welcomeError } = frame.state;
  return welcomeError ? (
    <p className="welcome-error" role="alert">
      {welcomeError}
    </p>
  ) : null;
}

function FrameNotice({ frame }: { frame: FrameController }) {
  const notice = frame.state.notice;
  return notice ? <NoticeBanner notice={notice} onDismiss={(inside) => frame.dismissNotice(inside)} /> : null;
}
