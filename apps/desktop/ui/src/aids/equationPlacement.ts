// Where an anchored equation dialog goes: below its equation when it fits above the window's
// bottom, else above it, and never closer than 16 px to the window's sides.
export interface Rect {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export const anchoredWidth = 460;

export function placeEquationDialog(
  rect: Rect,
  size: { width: number; height: number },
  window: { width: number; height: number },
): { left: number; top: number } {
  const width = Math.min(size.width, anchoredWidth);
  const rectWidth = rect.right - rect.left;
  let left = rectWidth < 48 ? rect.left - 12 : rect.left + rectWidth / 2 - width / 2;
  left = Math.max(16, Math.min(left, window.width - 16 - width));
  const below = rect.bottom + 8;
  const top = below + size.height <= window.height - 16 ? below : Math.max(64, rect.top - 8 - size.height);
  return { left, top };
}
