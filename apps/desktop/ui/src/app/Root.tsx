// The page's root: the research window's view when the shell announced a research window,
// else the main window's application frame.
import { useEffect, useMemo } from "react";
import { appVersion, currentWindow, hasShell, messageBox, destroyWindow, invoke, listen, workspaceCommands } from "../bridge";
import { SettingsStore } from "../settings/store";
import { researchEntry } from "./entry";
import { ApplicationFrame } from "./ApplicationFrame";
import { FrameController } from "./FrameController";
import { addRecent, forgetRecent, readRecent } from "./recent";
import { openSession } from "./session";
import { researchWindowView } from "./views";
import { createGuideFolder, hasGuide } from "../actions/projectActions";
import { PLATFORM } from "./platform";
import { followInstallations } from "../texinstall";
import { attachUpdateChecker, shellUpdateService, UpdateChecker } from "../updates";

if (PLATFORM === "windows") document.documentElement.setAttribute("data-platform", "windows");

export function Root() {
  const entry = researchEntry(window.__VASK_RESEARCH__);
  if (entry) {
    const Research = researchWindowView();
    return Research ? <Research entry={entry} /> : null;
  }
  return <MainWindow />;
}

function MainWindow() {
  const frame = useMemo(() => {
    const settings = new SettingsStore();
    // Created after the frame, whose close question it asks before installing.
    let updates: UpdateChecker | null = null;
    const frame = new FrameController(
        {
          settings,
          openSession: (dir) => openSession(dir, settings),
          recent: { read: readRecent, add: addRecent, forget: forgetRecent },
          invoke,
          listen,
          label: hasShell() ? currentWindow.label : "main",
          messageBox,
          pickProject: () => workspaceCommands.pickProject(),
          destroyWindow,
          // Without a documents folder nothing is created and the welcome screen shows.
          ...(hasGuide() ? { createGuide: async () => (await createGuideFolder(invoke, settings)) ?? "" } : {}),
          startUpdater: () => void updates?.launch(),
          checkForUpdates: () => void updates?.checkNow(),
        },
        window.innerWidth,
      );
    updates = new UpdateChecker({ service: shellUpdateService, settings, mayClose: () => frame.mayClose(), appVersion });
    attachUpdateChecker(frame, updates);
    return frame;
  }, []);
  useEffect(() => followInstallations(frame), [frame]);
  return <ApplicationFrame frame={frame} />;
}
