// The preview's zoom: a fixed level, or fitted to the container's width or to a whole page;
// the steps the zoom commands walk; and the per-project setting kept in local storage.

export type PreviewZoom = { kind: "fit-width" } | { kind: "fit-page" } | { kind: "level"; scale: number };

export const ZOOM_STEPS: readonly number[] = [0.5, 0.67, 0.75, 0.9, 1, 1.1, 1.25, 1.5, 1.75, 2, 3, 4];
export const MIN_LEVEL = 0.5;
export const MAX_LEVEL = 4;
const SAME_SCALE = 0.005;
/** Padding above the first page, below the last, and the fit computations' side margin. */
export const PAGE_MARGIN = 24;

export const FIT_WIDTH: PreviewZoom = { kind: "fit-width" };

export const clamp = (value: number, low: number, high: number) => Math.min(high, Math.max(low, value));

export function level(scale: number): PreviewZoom {
  return { kind: "level", scale: clamp(scale, MIN_LEVEL, MAX_LEVEL) };
}

export function zoomEqual(a: PreviewZoom, b: PreviewZoom): boolean {
  if (a.kind !== b.kind) return false;
  return a.kind !== "level" || Math.abs(a.scale - (b as { scale: number }).scale) < SAME_SCALE;
}

export interface PageSize {
  width: number;
  height: number;
}

/** The scale a zoom setting gives for these pages in a container of `width` × `height`. */
export function scaleFor(zoom: PreviewZoom, pages: readonly PageSize[], width: number, height: number): number {
  if (zoom.kind === "level") return zoom.scale;
  const widest = Math.max(1, ...pages.map((page) => page.width));
  const fitWidth = clamp((width - 2 * PAGE_MARGIN) / widest, 0.25, 2);
  if (zoom.kind === "fit-width") return fitWidth;
  const tallest = Math.max(1, ...pages.map((page) => page.height));
  return Math.min(fitWidth, Math.max(0.25, (height - 2 * PAGE_MARGIN) / tallest));
}

export function zoomInFrom(scale: number): number {
  return ZOOM_STEPS.find((step) => step > scale + SAME_SCALE) ?? MAX_LEVEL;
}

export function zoomOutFrom(scale: number): number {
  for (let i = ZOOM_STEPS.length - 1; i >= 0; i--) if (ZOOM_STEPS[i]! < scale - SAME_SCALE) return ZOOM_STEPS[i]!;
  return MIN_LEVEL;
}

export const zoomKey = (projectDir: string) => `vask.preview.zoom:${projectDir}`;

type ZoomStorage = Pick<Storage, "getItem" | "setItem" | "removeItem">;

export function readStoredZoom(storage: ZoomStorage | null, projectDir: string): PreviewZoom {
  let text: string | null;
  try {
    text = storage?.getItem(zoomKey(projectDir)) ?? null;
  } catch {
    return FIT_WIDTH;
  }
  if (text === "fit-width" || text === "fit-page") return { kind: text };
  if (text === null || text.trim() === "") return FIT_WIDTH;
  const scale = Number(text);
  return Number.isFinite(scale) && scale > 0 ? level(scale) : FIT_WIDTH;
}

/** The stored text of a setting; null for fit-width, which is kept as no key. */
export function storedZoomText(zoom: PreviewZoom): string | null {
  if (zoom.kind === "fit-width") return null;
  if (zoom.kind === "fit-page") return "fit-page";
  return String(Math.round(zoom.scale * 1000) / 1000);
}

/** Writes the setting 300 ms after the last change; storage failures are ignored. */
export class ZoomPersister {
  private timer: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly storage: () => ZoomStorage | null,
    private readonly delay = 300,
  ) {}

  persist(projectDir: string, zoom: PreviewZoom): void {
    this.cancel();
    this.timer = setTimeout(() => {
      this.timer = null;
      const text = storedZoomText(zoom);
      try {
        const storage = this.storage();
        if (text === null) storage?.removeItem(zoomKey(projectDir));
        else storage?.setItem(zoomKey(projectDir), text);
      } catch {
        // A full or unavailable storage only loses the remembered zoom.
      }
    }, this.delay);
  }

  cancel(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
}

/** The scale that fits a page `pageWidth` points wide into `width` pixels, within [0.5, 3]. */
export const thumbnailScale = (pageWidth: number, width: number) => clamp(width / pageWidth, 0.5, 3);

/** The zoom menu's label of a scale: a whole percentage. */
export const percentLabel = (scale: number) => `${Math.round(scale * 100)}%`;
