// The find panel's controller: the query as the search state holds it, a cached match list,
// the anchor where a changed search starts, stepping and replacing.
import {
  closeSearchPanel,
  getSearchQuery,
  openSearchPanel,
  replaceNext,
  searchPanelOpen,
  setSearchQuery,
} from "@codemirror/search";
import { EditorSelection, Facet, type EditorState, type StateEffect, type Text } from "@codemirror/state";
import { EditorView, type ViewUpdate } from "@codemirror/view";
import { revealEffects } from "../core/reveal";
import {
  escapeRegExp,
  findMatches,
  isValidFind,
  replacementEdits,
  searchQueryOf,
  specOfQuery,
  type FindSpec,
  type TextRange,
} from "./search";

export interface FindStatus {
  total: number;
  current: number | null;
  capped: boolean;
  invalid: boolean;
}

export interface FindController {
  spec(): FindSpec;
  status(): FindStatus;
  setSpec(spec: FindSpec): void;
  next(): void;
  previous(): void;
  replace(): void;
  replaceAll(): number;
  close(): void;
}

// Functions that give effects to dispatch before the panel closes.
export const findCloseProviders = Facet.define<(state: EditorState) => readonly StateEffect<unknown>[]>();

interface MatchCache {
  doc: Text;
  key: string;
  matches: TextRange[];
  capped: boolean;
}

export class FindPanelState implements FindController {
  private cache: MatchCache | null = null;
  anchor: number;

  constructor(readonly view: EditorView) {
    this.anchor = view.state.selection.main.from;
  }

  spec(): FindSpec {
    return specOfQuery(getSearchQuery(this.view.state));
  }

  matches(): MatchCache {
    const doc = this.view.state.doc;
    const spec = this.spec();
    const key = JSON.stringify(spec);
    if (!this.cache || this.cache.doc !== doc || this.cache.key !== key) {
      this.cache = { doc, key, ...findMatches(doc, spec) };
    }
    return this.cache;
  }

  status(): FindStatus {
    const spec = this.spec();
    if (spec.search === "") return { total: 0, current: null, capped: false, invalid: false };
    if (!isValidFind(spec)) return { total: 0, current: null, capped: false, invalid: true };
    const { matches, capped } = this.matches();
    const { from, to } = this.view.state.selection.main;
    const index = matches.findIndex((match) => match.from === from && match.to === to);
    return { total: matches.length, current: index < 0 ? null : index + 1, capped, invalid: false };
  }

  setSpec(spec: FindSpec): void {
    const previous = this.spec();
    this.view.dispatch({ effects: setSearchQuery.of(searchQueryOf(spec)) });
    const { replace: _a, ...before } = previous;
    const { replace: _b, ...after } = spec;
    if (JSON.stringify(before) === JSON.stringify(after)) return;
    const { matches } = this.matches();
    const target = matches.find((match) => match.from >= this.anchor) ?? matches[0];
    if (target) this.select(target);
    else {
      this.view.dispatch({ selection: EditorSelection.cursor(this.anchor), userEvent: "select.search" });
    }
  }

  select(match: TextRange): void {
    const state = this.view.state;
    this.view.dispatch({
      selection: EditorSelection.single(match.from, match.to),
      effects: [...revealEffects(state, match.from, match.to), EditorView.scrollIntoView(match.from, { y: "center" })],
      userEvent: "select.search",
    });
  }

  next(): void {
    const { matches } = this.matches();
    if (matches.length === 0) return;
    const { from, to } = this.view.state.selection.main;
    const target = matches.find((m) => m.from >= to && !(m.from === from && m.to === to)) ?? matches[0]!;
    this.select(target);
  }

  previous(): void {
    const { matches } = this.matches();
    if (matches.length === 0) return;
    const { from, to } = this.view.state.selection.main;
    let target: TextRange | undefined;
    for (let i = matches.length - 1; i >= 0; i--) {
      const m = matches[i]!;
      if (m.to <= from && !(m.from === from && m.to === to)) {
        target = m;
        break;
      }
    }
    this.select(target ?? matches[matches.length - 1]!);
  }

  replace(): void {
    if (this.status().current === null) {
      this.next();
      return;
    }
    replaceNext(this.view);
  }

  // Every match is replaced in one transaction; the answer is the number of replacements
  // made, which can exceed the capped count the status shows.
  replaceAll(): number {
    const spec = this.spec();
    const edits = replacementEdits(this.view.state.doc, spec);
    if (edits.length === 0) return 0;
    this.view.dispatch({ changes: edits, userEvent: "input.replace.all" });
    return edits.length;
  }

  close(): void {
    closeFind(this.view);
  }

  // The anchor follows edits, and moves to a selection that the panel did not make.
  update(update: ViewUpdate): void {
    if (update.docChanged) this.anchor = update.changes.mapPos(this.anchor);
    for (const tr of update.transactions) {
      if (tr.selection && !tr.isUserEvent("select.search")) this.anchor = tr.newSelection.main.from;
    }
  }
}

const panels = new WeakMap<EditorView, FindPanelState>();

export function panelState(view: EditorView): FindPanelState {
  let panel = panels.get(view);
  if (!panel) {
    panel = new FindPanelState(view);
    panels.set(view, panel);
  }
  return panel;
}

export function forgetPanelState(view: EditorView): void {
  panels.delete(view);
}

// Focus hooks of the mounted bars, keyed by view.
export const barFocus = new WeakMap<EditorView, (replace: boolean) => void>();

export function openFind(view: EditorView, replace: boolean): void {
  const wasOpen = searchPanelOpen(view.state);
  if (!wasOpen) openSearchPanel(view);
  const { from, to } = view.state.selection.main;
  const selected = view.state.sliceDoc(from, to);
  if (from < to && to - from <= 200 && !/[\n\r]/.test(selected)) {
    const panel = panelState(view);
    const spec = panel.spec();
    const search = spec.regexp ? escapeRegExp(selected) : selected;
    if (!wasOpen || search !== spec.search) {
      panel.anchor = from;
      panel.setSpec({ ...spec, search });
    }
  }
  barFocus.get(view)?.(replace);
}

export function findNext(view: EditorView): boolean {
  if (!searchPanelOpen(view.state)) openFind(view, false);
  else panelState(view).next();
  return true;
}

export function findPrevious(view: EditorView): boolean {
  if (!searchPanelOpen(view.state)) openFind(view, false);
  else panelState(view).previous();
  return true;
}

export function closeFind(view: EditorView): boolean {
  if (!searchPanelOpen(view.state)) return false;
  const effects = view.state.facet(findCloseProviders).flatMap((provider) => provider(view.state));
  if (effects.length > 0) view.dispatch({ effects });
  closeSearchPanel(view);
  view.focus();
  return true;
}
