// How many lines a graph node's title takes when wrapped at 158 pixels, at most 3.
const LINE_WIDTH = 158;

export type MeasureText = (text: string) => number;

export function titleLines(title: string, measure: MeasureText): number {
  const words = title.split(/\s+/).filter(Boolean);
  if (words.length === 0) return 1;
  const space = measure(" ");
  let lines = 1;
  let used = 0;
  for (const word of words) {
    const width = measure(word);
    if (used > 0 && used + space + width <= LINE_WIDTH) {
      used += space + width;
      continue;
    }
    if (used > 0) lines++;
    // A word wider than the line takes further lines for its excess.
    if (width > LINE_WIDTH) {
      lines += Math.ceil(width / LINE_WIDTH) - 1;
      used = width % LINE_WIDTH || LINE_WIDTH;
    } else used = width;
    if (lines >= 3) return 3;
  }
  return Math.min(3, lines);
}

export function nodeHeight(lines: number): number {
  return 52 + 16 * (Math.min(3, Math.max(1, lines)) - 1);
}

// Counts per title in the page's interface font, forgotten once the fonts have loaded.
export function canvasMeasure(): MeasureText {
  const canvas = typeof document !== "undefined" ? document.createElement("canvas") : null;
  const context = canvas?.getContext?.("2d") ?? null;
  if (!context) return (text) => text.length * 7;
  const family = getComputedStyle(document.documentElement).getPropertyValue("--font-ui").trim() || "system-ui, sans-serif";
  context.font = `600 12px ${family}`;
  // Titles share most of their words, and measuring is the slow part of a large graph's first draw.
  const widths = new Map<string, number>();
  return (text) => {
    let width = widths.get(text);
    if (width === undefined) widths.set(text, (width = context.measureText(text).width));
    return width;
  };
}

export class LineCache {
  private readonly counts = new Map<string, number>();
  private measure: MeasureText | null = null;
  constructor(private readonly make: () => MeasureText = canvasMeasure) {
    void (typeof document !== "undefined" ? document.fonts?.ready : undefined)?.then(() => this.clear());
  }
  lines(title: string): number {
    let count = this.counts.get(title);
    if (count === undefined) {
      this.measure ??= this.make();
      count = titleLines(title, this.measure);
      this.counts.set(title, count);
    }
    return count;
  }
  clear(): void {
    this.counts.clear();
    this.measure = null;
  }
}
