// What the preamble section gives its parts: the parsed preamble, a way to hand over a new
// preamble text with the control to focus afterwards, and the live region.
import type { ParsedPreamble } from "../editor/document/preamble";

export interface SectionContext {
  id: string;
  preamble: ParsedPreamble;
  run(newPreamble: string, focusKey: string): void;
  announce(text: string): void;
}

export const CLASSES: readonly (readonly [string, string])[] = [
  ["article", "Short documents and papers"],
  ["report", "Longer documents with chapters"],
  ["book", "Books with front and back matter"],
  ["letter", "Letters"],
  ["scrartcl", "KOMA-Script article"],
  ["scrreprt", "KOMA-Script report"],
  ["scrbook", "KOMA-Script book"],
  ["scrlttr2", "KOMA-Script letter"],
  ["memoir", "Books and reports with many layout options"],
  ["amsart", "AMS journal article"],
  ["amsbook", "AMS book"],
  ["beamer", "Presentation slides"],
  ["IEEEtran", "IEEE journals and conferences"],
  ["acmart", "ACM publications"],
  ["llncs", "Springer Lecture Notes in Computer Science"],
  ["elsarticle", "Elsevier journals"],
  ["revtex4-2", "APS and AIP physics journals"],
  ["standalone", "A single figure or formula cropped to size"],
  ["moderncv", "Curriculum vitae"],
  ["tufte-book", "Wide margins in the style of Edward Tufte"],
];

const COMMON_OPTIONS: readonly (readonly [string, string])[] = [
  ["10pt", "Base font size"],
  ["11pt", "Base font size"],
  ["12pt", "Base font size"],
  ["a4paper", "Paper size"],
  ["letterpaper", "Paper size"],
  ["a5paper", "Paper size"],
  ["b5paper", "Paper size"],
  ["legalpaper", "Paper size"],
  ["landscape", "Turn the page sideways"],
  ["onecolumn", "Text in one column"],
  ["twocolumn", "Text in two columns"],
  ["oneside", "Same margins on every page"],
  ["twoside", "Mirrored margins for printing"],
  ["titlepage", "Title on its own page"],
  ["notitlepage", "Title above the text"],
  ["openright", "Chapters start on a right page"],
  ["openany", "Chapters start on the next page"],
  ["draft", "Mark overfull lines and skip images"],
  ["final", "Final output"],
  ["fleqn", "Left-aligned equations"],
  ["leqno", "Equation numbers on the left"],
];

const KOMA_OPTIONS: readonly (readonly [string, string])[] = [
  ["fontsize=11pt", "Base font size, any value"],
  ["paper=a4", "Paper size"],
  ["DIV=12", "Type area, higher means wider text"],
  ["parskip=half", "Space between paragraphs, no indent"],
  ["headings=small", "Smaller section headings"],
  ["toc=bibliography", "List the bibliography in the contents"],
];

export function classOptionsFor(className: string): readonly (readonly [string, string])[] {
  return className.startsWith("scr") ? [...KOMA_OPTIONS, ...COMMON_OPTIONS] : COMMON_OPTIONS;
}

export const isClassName = (text: string) => /^[A-Za-z0-9._-]+$/.test(text);
export const isClassOption = (text: string) => !/[[\]{}%,]/.test(text);

// "a, b and c"
export function joinNames(names: readonly string[]): string {
  if (names.length <= 1) return names.join("");
  return `${names.slice(0, -1).join(", ")} and ${names[names.length - 1]}`;
}

export function normaliseOptions(options: string, max = 28): string {
  const text = options.split(",").map((piece) => piece.trim()).filter(Boolean).join(", ");
  return text.length > max ? `${text.slice(0, max - 1)}…` : text;
}
