// The workspace's columns, recomputed whenever the width, the sidebar, the side panel or the
// preview change.
import { readStored, writeStored } from "../settings/storage";

export const WIDE_AT = 1100;
export const SIDEBAR_WIDTH = 236;
export const SIDE_PANEL_WIDTH = 320;
export const PREVIEW_MIN = 320;
export const EDITOR_MIN = 360;
export const HEADER_HEIGHT = 46;
export const DEFAULT_PREVIEW_WIDTH = 500;
export const DEFAULT_PREVIEW_RATIO = 0.5;

export interface LayoutInput {
  width: number;
  sidebarPinned: boolean;
  sidebarFloating: boolean;
  sidePanelOpen: boolean;
  previewShown: boolean;
  previewWidth: number;
  previewRatio: number;
}

export interface Layout {
  wide: boolean;
  docked: boolean;
  sidebarFloating: boolean;
  sidePanelDocked: boolean;
  sidePanelFloating: boolean;
  previewMax: number;
  previewWidth: number;
  splitterDefault: number;
}

export function computeLayout(input: LayoutInput): Layout {
  const wide = input.width >= WIDE_AT;
  const docked = wide && input.sidebarPinned;
  const besideSidebar =
    docked && input.width - SIDEBAR_WIDTH - SIDE_PANEL_WIDTH - (input.previewShown ? PREVIEW_MIN : 0) >= EDITOR_MIN;
  const sidePanelDocked = input.sidePanelOpen && besideSidebar;
  const columns = docked ? SIDEBAR_WIDTH + (sidePanelDocked ? SIDE_PANEL_WIDTH : 0) : 0;
  const previewMax = Math.max(input.width - columns - EDITOR_MIN, PREVIEW_MIN);
  const wanted = wide ? input.previewWidth : Math.round(input.width * input.previewRatio);
  return {
    wide,
    docked,
    sidebarFloating: docked ? false : input.sidebarFloating,
    sidePanelDocked,
    sidePanelFloating: input.sidePanelOpen && !besideSidebar,
    previewMax,
    previewWidth: Math.min(previewMax, Math.max(PREVIEW_MIN, wanted)),
    splitterDefault: wide ? DEFAULT_PREVIEW_WIDTH : Math.round(input.width / 2),
  };
}

export const PREVIEW_WIDTH_KEY = "preview-width";
export const PREVIEW_RATIO_KEY = "preview-ratio-narrow";

export function readPreviewWidth(): number {
  const value = Number(readStored(PREVIEW_WIDTH_KEY) ?? Number.NaN);
  return Number.isFinite(value) && value > 0 ? value : DEFAULT_PREVIEW_WIDTH;
}

export function readPreviewRatio(): number {
  const value = Number(readStored(PREVIEW_RATIO_KEY) ?? Number.NaN);
  return Number.isFinite(value) && value > 0.2 && value < 0.8 ? value : DEFAULT_PREVIEW_RATIO;
}

export function storePreviewWidth(width: number): void {
  writeStored(PREVIEW_WIDTH_KEY, String(Math.round(width)));
}

export function storePreviewRatio(ratio: number): void {
  writeStored(PREVIEW_RATIO_KEY, ratio.toFixed(3));
}
