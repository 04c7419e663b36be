// Where the in-window menu's panels go: the top panel under its button, each submenu beside
// its entry, kept inside the window.
export const EDGE = 8;
export const BUTTON_GAP = 4;
export const SUBMENU_GAP = 2;
export const SUBMENU_LIFT = 6;

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export function topPanelPlace(button: Box): { left: number; top: number } {
  return { left: Math.max(EDGE, button.left), top: button.bottom + BUTTON_GAP };
}

export function submenuPlace(entry: Box, size: { width: number; height: number }, window: { width: number; height: number }): { left: number; top: number } {
  let left = entry.right + SUBMENU_GAP;
  if (left + size.width > window.width - EDGE) left = entry.left - SUBMENU_GAP - size.width;
  const top = Math.max(EDGE, Math.min(entry.top - SUBMENU_LIFT, window.height - EDGE - size.height));
  return { left, top };
}
