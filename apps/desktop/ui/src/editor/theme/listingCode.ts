// The code of listings, parsed in the listing's own language for the highlighter. Bodies are
// parsed only when they are drawn, and kept by language and text so that redrawing a screen
// reparses nothing. While the user types into a listing its last tree stands in, shifted past
// the edit, and the body is parsed again once typing pauses: code full of half-typed text makes
// the parser's error recovery cost milliseconds per keystroke.
import type { LanguageDescription } from "@codemirror/language";
import type { SyntaxNode, Tree } from "@lezer/common";
import { listingBody } from "../grammar/language";
import { editorLanguageFor } from "../grammar/listings";
import { smallestChange } from "../core/text";

// A listing's code with its tree in the listing's language, positions relative to `from`.
// `shift` maps a tree position to the body when the tree was parsed from an earlier text;
// it answers null inside the edited part.
export interface ListingCode {
  from: number;
  to: number;
  tree: Tree;
  shift: ((position: number) => number | null) | null;
}

// Looks up the code of a VerbatimEnvironment node, or null when it has none to highlight.
export type ListingLookup = (node: SyntaxNode) => ListingCode | null;

const cacheLimit = 256;
// How long typing must pause before a changed listing is parsed again.
export const reparseDelay = 150;

interface Parsed {
  language: LanguageDescription;
  text: string;
  tree: Tree;
}

export class ListingParses {
  private readonly parsed = new Map<string, Parsed>();
  private readonly loading = new Set<LanguageDescription>();
  private timer: ReturnType<typeof setTimeout> | null = null;

  // `redraw` runs when a listing can be drawn better than it was: its language arrived, or
  // a body changed by typing has been parsed.
  constructor(private readonly redraw: () => void = () => {}) {}

  // `typing`: the lookup serves a redraw after an edit, so changed bodies wait for a pause.
  lookup(read: (from: number, to: number) => string, typing = false): ListingLookup {
    return (node) => {
      const body = listingBody(node, read);
      if (!body) return null;
      const language = editorLanguageFor(body.language);
      if (!language) return null;
      const support = language.support;
      if (!support) {
        this.load(language);
        return null;
      }
      const text = read(body.from, body.to);
      const key = `${language.name}\n${text}`;
      const found = this.parsed.get(key);
      if (found) {
        this.parsed.delete(key);
        this.parsed.set(key, found);
        return { from: body.from, to: body.to, tree: found.tree, shift: null };
      }
      if (typing) {
        this.schedule();
        return this.standIn(language, text, body.from, body.to);
      }
      const tree = support.language.parser.parse(text);
      if (this.parsed.size >= cacheLimit) this.parsed.delete(this.parsed.keys().next().value!);
      this.parsed.set(key, { language, text, tree });
      return { from: body.from, to: body.to, tree, shift: null };
    };
  }

  destroy(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }

  // The most recent tree of the same language whose text is most like this one, shifted past
  // the part that differs; null when none shares most of the text.
  private standIn(language: LanguageDescription, text: string, from: number, to: number): ListingCode | null {
    let best: Parsed | null = null;
    let bestShared = -1;
    let bestChange: { from: number; to: number } | null = null;
    let looked = 0;
    const entries = [...this.parsed.values()];
    for (let i = entries.length - 1; i >= 0 && looked < 16; i--) {
      const entry = entries[i]!;
      if (entry.language !== language) continue;
      looked++;
      // What is kept of the earlier text: its start before the change and its end after it.
      const change = smallestChange(entry.text, text) ?? { from: entry.text.length, to: entry.text.length };
      const shared = change.from + entry.text.length - change.to;
      if (shared > bestShared) {
        best = entry;
        bestShared = shared;
        bestChange = change;
      }
    }
    if (!best || !bestChange || bestShared * 2 < text.length) return null;
    const { from: start, to: oldEnd } = bestChange;
    const delta = text.length - best.text.length;
    const shift = (position: number) =>
      position <= start ? position : position >= oldEnd ? position + delta : null;
    return { from, to, tree: best.tree, shift };
  }

  private schedule(): void {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = setTimeout(() => {
      this.timer = null;
      this.redraw();
    }, reparseDelay);
  }

  private load(language: LanguageDescription): void {
    if (this.loading.has(language)) return;
    this.loading.add(language);
    language.load().then(
      () => this.redraw(),
      () => {},
    );
  }
}
