// The TeX installation views show their notice and card inside the preview pane; they hand
// their components in here when they load, as the frame's views do with their slots.
import type { ComponentType } from "react";
import type { InstallHint } from "../bridge";

export interface InstallViews {
  installHint?: ComponentType<{ hint: InstallHint }>;
  missing?: ComponentType<{ offer: unknown }>;
}

let views: InstallViews = {};

export function provideInstallViews(provided: InstallViews): void {
  views = { ...views, ...provided };
}

export function installViews(): InstallViews {
  return views;
}
