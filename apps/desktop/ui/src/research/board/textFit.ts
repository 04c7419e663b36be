// Whether a card's text fits its clamped lines (or its line's width) as it stands, so that the
// card can draw it without a clip: a clipped line is a layer of its own, which every write of
// the board layers' transforms goes through. Any doubt answers no, and the clip stays.
import type { MeasureText } from "./nodeLines";

export type Wrap = "normal" | "pre-wrap" | "anywhere";

// Measured widths count this much more, so that a text near its last line keeps its clip.
const SLACK = 1.04;

// The lines `text` takes wrapped greedily at `width`; Infinity when a word runs past the line
// (the clip would cut it at the side). `anywhere` breaks within words too.
export function wrappedLines(text: string, measure: MeasureText, width: number, wrap: Wrap): number {
  // Tabs and carriage returns are drawn in ways a measure of words doesn't follow.
  if (/[\t\r]/.test(text)) return Infinity;
  const paragraphs = wrap === "pre-wrap" ? text.split("\n") : [text];
  const space = measure(" ") * SLACK;
  let lines = 0;
  for (const paragraph of paragraphs) {
    if (wrap === "anywhere") {
      // Each line loses less than one character's width at its end.
      const widest = Math.max(0, ...Array.from(paragraph, (char) => measure(char)));
      const room = width - widest * SLACK;
      if (room <= 0) return Infinity;
      lines += Math.max(1, Math.ceil((measure(paragraph) * SLACK) / room));
      continue;
    }
    // Pre-wrapped text keeps every space; wrapped text collapses runs of them. Only these spaces
    // break a line for certain: others (a no-break space) stay within their word.
    const words = wrap === "pre-wrap" ? paragraph.split(" ") : paragraph.split(/[ \n\f]+/).filter(Boolean);
    let used = -1;
    lines++;
    for (const word of words) {
      const wide = measure(word) * SLACK;
      if (wide > width) return Infinity;
      if (used < 0) used = wide;
      else if (used + space + wide <= width) used += space + wide;
      else {
        lines++;
        used = wide;
      }
    }
  }
  return Math.max(1, lines);
}

export interface TextStyle {
  measure: MeasureText;
  width: number;
  wrap: Wrap;
}

// Per card text class, the style its text is measured in; a class it has none for is clipped.
export class TextFit {
  private readonly answers = new Map<string, boolean>();
  constructor(private readonly styles: ReadonlyMap<string, TextStyle>) {}

  // Whether `text` drawn with `className` takes no more than `lines` lines (any number, for
  // Infinity) with no word running past its side.
  fits(className: string, text: string, lines: number): boolean {
    const key = `${className}\u0000${lines}\u0000${text}`;
    let answer = this.answers.get(key);
    if (answer === undefined) {
      const style = this.styles.get(className);
      const taken = style ? wrappedLines(text, style.measure, style.width, style.wrap) : Infinity;
      answer = Number.isFinite(taken) && taken <= lines;
      // Texts edited over a long session are not all kept.
      if (this.answers.size >= 10_000) this.answers.clear();
      this.answers.set(key, answer);
    }
    return answer;
  }

  // The styles of the card text classes (class names to their element's tag) as `container`
  // draws them, read from one probe card laid inside it; null where text can't be measured (no
  // canvas). A class whose face is still loading has no style.
  static probe(container: HTMLElement, classes: Readonly<Record<string, string>>): TextFit | null {
    const context = document.createElement("canvas").getContext?.("2d");
    if (!context) return null;
    const card = document.createElement("article");
    card.className = "card";
    card.setAttribute("aria-hidden", "true");
    card.style.cssText = "position: absolute; visibility: hidden; left: -100000px; top: 0;";
    const body = document.createElement("div");
    body.className = "card-body";
    card.append(body);
    const names = Object.keys(classes);
    const elements = names.map((name) => {
      const element = document.createElement(classes[name]!);
      element.className = name;
      body.append(element);
      return element;
    });
    container.append(card);
    const styles = new Map<string, TextStyle>();
    try {
      elements.forEach((element, i) => {
        const style = getComputedStyle(element);
        const font = `${style.fontStyle} ${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
        const plain = ["normal", "0px"].includes(style.letterSpacing) && ["normal", "0px"].includes(style.wordSpacing) && style.textTransform === "none";
        const wrap: Wrap | null = style.wordBreak === "break-all" ? "anywhere" : style.whiteSpace === "pre-wrap" ? "pre-wrap" : style.whiteSpace === "normal" ? "normal" : null;
        if (!plain || !wrap || (document.fonts && !document.fonts.check(font))) return;
        const width = element.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
        if (width <= 0) return;
        styles.set(names[i]!, { measure: measurer(font), width, wrap });
      });
    } finally {
      card.remove();
    }
    return new TextFit(styles);
  }
}

function measurer(font: string): MeasureText {
  const context = document.createElement("canvas").getContext("2d")!;
  context.font = font;
  const widths = new Map<string, number>();
  return (text) => {
    let width = widths.get(text);
    if (width === undefined) widths.set(text, (width = context.measureText(text).width));
    return width;
  };
}
