// Hands the install views to the preview pane and, after a successful installation, has the
// open project ask for the toolchain again and build at once.
import "./texinstall.css";
import { provideInstallViews } from "../preview/notices";
import { InstallNotice } from "./InstallNotice";
import { MissingCard } from "./MissingCard";
import { missingPackagesRunner, texInstallRunner, type InstallRunner } from "./runner";
import type { FrameController } from "../app/FrameController";

provideInstallViews({ installHint: InstallNotice, missing: MissingCard });

/** For as long as the main window is open. */
export function followInstallations(frame: FrameController): () => void {
  const finished = (runner: InstallRunner) => {
    if (runner.status === "done") frame.texInstalled();
  };
  const stops = [texInstallRunner.onFinished(finished), missingPackagesRunner.onFinished(finished)];
  return () => stops.forEach((stop) => stop());
}
