// The page header over a root file's preamble in the rendered modes: the field that decides
// whether the header or the preamble source shows, the header widget with its editable fields
// and menu, and the "Preamble" bar shown above the source.
import { EditorSelection, EditorState, Prec, StateEffect, StateField, type Extension, type Range, type Transaction } from "@codemirror/state";
import { Decoration, EditorView, WidgetType, keymap, type DecorationSet } from "@codemirror/view";
import { findManagedRegions } from "../blocks/scan";
import { revealProviders } from "../core/reveal";
import { findDocumentBegin } from "../document/preamble";
import { minimalChange } from "../document/preamble";
import { refreshesRendering } from "../render/live";
import type { HeaderField, HeaderInfo, PageHeaderModel } from "./model";

export type SourceChoice = "chosen" | "revealed";

export interface PageHeaderContext {
  header: PageHeaderModel;
  path(): string | null;
  isRoot(path: string): boolean;
  source: Map<string, SourceChoice>;
  mac: boolean;
}

export const pageHeaderRefresh = StateEffect.define<null>();

interface HeaderState {
  end: number | null;
  active: boolean;
  text: boolean;
  decorations: DecorationSet;
  hidden: { from: number; to: number }[];
}

const emptyState: HeaderState = { end: null, active: false, text: false, decorations: Decoration.none, hidden: [] };

const emptyInfo: HeaderInfo = {
  title: "", authors: "", date: "", abstract: null, chips: [],
  editable: { title: false, authors: false, date: false, abstract: false },
};

// Where the preamble ends: the start of the `\begin{document}` line, if that is not line 1.
export function headerPreambleEnd(text: string): number | null {
  const begin = findDocumentBegin(text);
  if (begin < 0) return null;
  const lineStart = text.lastIndexOf("\n", begin - 1) + 1;
  return lineStart > 0 ? lineStart : null;
}

function compute(state: EditorState, context: PageHeaderContext): HeaderState {
  const path = context.path();
  if (!path || !context.isRoot(path)) return emptyState;
  const text = state.doc.toString();
  const end = headerPreambleEnd(text);
  if (end === null) return emptyState;
  const choice = context.source.get(path);
  if (!choice) {
    const info = context.header.read(text) ?? emptyInfo;
    const widget = new PageHeaderWidget(info, path, context);
    const to = end - 1;
    const ranges = [Decoration.replace({ widget, block: true }).range(0, to)];
    const hidden = [{ from: 0, to }];
    // A preset document's title page is the header's to edit: its managed lines are hidden.
    const region = info.abstract !== null ? findManagedRegions(text).find((found) => found.kind === "title" && found.from >= end) : undefined;
    if (region) {
      const from = state.doc.lineAt(region.from).from;
      const last = state.doc.lineAt(region.to).to;
      ranges.push(Decoration.replace({ block: true }).range(from, last));
      hidden.push({ from, to: last });
    }
    return { end, active: true, text: false, decorations: Decoration.set(ranges, true), hidden };
  }
  const ranges: Range<Decoration>[] = [Decoration.widget({ widget: new PreambleBarWidget(path, context), block: true, side: -1 }).range(0)];
  const heads = state.selection.ranges.map((range) => range.head);
  for (let line = state.doc.line(1); line.from < end; line = state.doc.line(line.number + 1)) {
    const classes = ["cm-preamble-line"];
    const trimmed = line.text.trim();
    if (trimmed.startsWith("%")) classes.push(/[A-Za-z0-9]/.test(trimmed) ? "cm-preamble-note" : "cm-preamble-banner");
    if (!heads.some((head) => head >= line.from && head <= line.to)) classes.push("cm-preamble-clip");
    ranges.push(Decoration.line({ class: classes.join(" ") }).range(line.from));
    if (line.number === state.doc.lines) break;
  }
  return { end, active: false, text: true, decorations: Decoration.set(ranges, true), hidden: [] };
}

function touchesHeader(tr: Transaction, value: HeaderState): boolean {
  let touched = false;
  const limit = (value.end ?? 0) + 16;
  tr.changes.iterChangedRanges((fromA, toA) => {
    if (fromA <= limit) touched = true;
    for (const range of value.hidden) if (toA >= range.from - 1 && fromA <= range.to + 1) touched = true;
  });
  return touched;
}

export function pageHeaderField(context: PageHeaderContext): StateField<HeaderState> {
  return StateField.define<HeaderState>({
    create: (state) => compute(state, context),
    update(value, tr) {
      const path = context.path();
      if (tr.effects.some((effect) => effect.is(pageHeaderRefresh)) || refreshesRendering(tr)) return compute(tr.state, context);
      if (tr.docChanged && (value.end === null || touchesHeader(tr, value))) return compute(tr.state, context);
      if (value.text && tr.selection) {
        if (path && context.source.get(path) === "revealed" && value.end !== null && tr.state.selection.main.head > tr.changes.mapPos(value.end)) {
          context.source.delete(path);
        }
        return compute(tr.state, context);
      }
      if (!tr.docChanged) return value;
      return {
        ...value,
        end: value.end === null ? null : tr.changes.mapPos(value.end),
        decorations: value.decorations.map(tr.changes),
        hidden: value.hidden.map((range) => ({ from: tr.changes.mapPos(range.from, -1), to: tr.changes.mapPos(range.to, 1) })),
      };
    },
    provide: (field) => [
      EditorView.decorations.from(field, (value) => value.decorations),
      EditorView.atomicRanges.of((view) => {
        const value = view.state.field(field);
        return value.active ? value.decorations : Decoration.none;
      }),
    ],
  });
}

// Writes a field edit as the smallest change to the document.
function writeField(view: EditorView, context: PageHeaderContext, field: HeaderField, value: string): void {
  const text = view.state.doc.toString();
  const next = context.header.write(text, field, value);
  if (next === null || next === text) return;
  const change = minimalChange(text, next);
  if (change) view.dispatch({ changes: change, userEvent: "input.header" });
}

function headerField(view: EditorView, context: PageHeaderContext, options: { field: HeaderField; value: string; editable: boolean; placeholder: string; className: string; label: string }): HTMLElement {
  if (!options.editable) {
    const span = document.createElement("span");
    span.className = `${options.className} cm-header-static`;
    span.textContent = options.value || options.placeholder;
    return span;
  }
  const field = document.createElement("span");
  field.className = `cm-inline-field ${options.className}`;
  field.setAttribute("role", "textbox");
  field.setAttribute("aria-label", options.label);
  field.dataset.placeholder = options.placeholder;
  field.contentEditable = "true";
  field.tabIndex = 0;
  field.textContent = options.value;
  let escaped = false;
  field.addEventListener("keydown", (event) => {
    event.stopPropagation();
    if (event.key === "Enter") {
      event.preventDefault();
      field.blur();
    } else if (event.key === "Escape") {
      event.preventDefault();
      escaped = true;
      field.textContent = options.value;
      field.blur();
    }
  });
  field.addEventListener("mousedown", (event) => event.stopPropagation());
  field.addEventListener("focus", () => (escaped = false));
  field.addEventListener("blur", () => {
    const typed = (field.textContent ?? "").replace(/\s*\n\s*/g, " ").trim();
    if (!escaped && typed !== options.value.trim()) writeField(view, context, options.field, typed);
  });
  return field;
}

function element(tag: string, className: string, text = ""): HTMLElement {
  const node = document.createElement(tag);
  if (className) node.className = className;
  if (text) node.textContent = text;
  return node;
}

export class PageHeaderWidget extends WidgetType {
  constructor(
    readonly info: HeaderInfo,
    readonly path: string,
    readonly context: PageHeaderContext,
  ) {
    super();
  }

  override eq(other: PageHeaderWidget): boolean {
    // Not repainted while the user is typing in one of its fields.
    if (document.activeElement?.closest(".cm-page-header")) return true;
    return other.path === this.path && JSON.stringify(other.info) === JSON.stringify(this.info);
  }

  override get estimatedHeight(): number {
    return this.info.abstract !== null ? 220 : 150;
  }

  toDOM(view: EditorView): HTMLElement {
    const { info, context } = this;
    const root = element("div", "cm-block-widget cm-page-header");
    const grip = element("button", "cm-header-grip") as HTMLButtonElement;
    grip.type = "button";
    grip.title = "Page header options";
    grip.setAttribute("aria-label", "Page header options");
    grip.setAttribute("aria-haspopup", "menu");
    grip.setAttribute("aria-expanded", "false");
    grip.tabIndex = -1;
    let menu: HTMLElement | null = null;
    const closeMenu = () => {
      menu?.remove();
      menu = null;
      root.classList.remove("cm-page-header-open");
      grip.setAttribute("aria-expanded", "false");
      document.removeEventListener("mousedown", outside, true);
    };
    const outside = (event: MouseEvent) => {
      if (menu && !menu.contains(event.target as Node) && event.target !== grip) closeMenu();
    };
    grip.addEventListener("click", () => {
      if (menu) {
        closeMenu();
        return;
      }
      menu = element("div", "cm-block-menu");
      menu.setAttribute("role", "menu");
      menu.setAttribute("aria-label", "Page header");
      menu.appendChild(element("div", "cm-block-menu-title", "Page header"));
      const entry = (label: string, shortcut: string | null, run: () => void) => {
        const button = element("button", "cm-block-menu-item") as HTMLButtonElement;
        button.type = "button";
        button.setAttribute("role", "menuitem");
        button.appendChild(element("span", "cm-block-menu-label", label));
        if (shortcut) button.appendChild(element("span", "cm-block-menu-key", shortcut));
        button.addEventListener("click", () => {
          closeMenu();
          run();
        });
        menu!.appendChild(button);
      };
      entry("Document settings", null, () => context.header.openDocument());
      entry("Edit as LaTeX", context.mac ? "⌥⌘E" : "Ctrl+Alt+E", () => {
        context.source.set(this.path, "chosen");
        view.dispatch({ effects: pageHeaderRefresh.of(null), selection: EditorSelection.cursor(0) });
        view.focus();
      });
      root.appendChild(menu);
      root.classList.add("cm-page-header-open");
      grip.setAttribute("aria-expanded", "true");
      document.addEventListener("mousedown", outside, true);
      (menu.querySelector("button") as HTMLButtonElement | null)?.focus();
    });
    root.appendChild(grip);

    const source = (field: HeaderField) => {
      const found = info.sources?.[field];
      if (!found) return null;
      const button = element("button", "cm-header-source") as HTMLButtonElement;
      button.type = "button";
      if (found.macro) {
        button.append("from ", element("code", "cm-header-source-macro", `\\${found.macro}`), `, ${found.path}`);
        button.title = `Open \\${found.macro} in ${found.path}, line ${found.line}`;
      } else {
        button.append(`from ${found.path}`);
        button.title = `Open ${found.path}, line ${found.line}`;
      }
      button.addEventListener("click", () => context.header.openSource(found));
      return button;
    };
    const titleRow = element("div", "cm-header-title-row");
    titleRow.appendChild(headerField(view, context, { field: "title", value: info.title, editable: info.editable.title, placeholder: "Add a title", className: "cm-header-title", label: "Title" }));
    const titleSource = source("title");
    if (titleSource) titleRow.appendChild(titleSource);
    root.appendChild(titleRow);

    const byline = element("div", "cm-header-byline");
    byline.appendChild(headerField(view, context, { field: "authors", value: info.authors, editable: info.editable.authors, placeholder: "Add authors", className: "cm-header-authors", label: "Authors" }));
    const authorSource = source("authors");
    if (authorSource) byline.appendChild(authorSource);
    if (!info.hidden?.includes("date")) {
      byline.appendChild(element("span", "cm-header-dot", "·"));
      byline.appendChild(headerField(view, context, { field: "date", value: info.date, editable: info.editable.date, placeholder: "Add a date", className: "cm-header-date", label: "Date" }));
      const dateSource = source("date");
      if (dateSource) byline.appendChild(dateSource);
    }
    root.appendChild(byline);

    const chips = element("div", "cm-header-chips");
    info.chips.slice(0, -1).forEach((chip) => chips.appendChild(element("span", "cm-header-chip", chip)));
    const tail = element("span", "cm-header-tail");
    const last = info.chips[info.chips.length - 1];
    if (last) tail.appendChild(element("span", "cm-header-chip", last));
    const edit = element("button", "cm-header-edit", "Edit") as HTMLButtonElement;
    edit.type = "button";
    edit.title = "Open the document settings";
    edit.addEventListener("click", () => context.header.openDocument());
    tail.appendChild(edit);
    chips.appendChild(tail);
    root.appendChild(chips);
    root.appendChild(element("div", "cm-header-rule"));
    if (info.abstract !== null) {
      const abstract = element("div", "cm-header-abstract");
      abstract.appendChild(element("div", "cm-header-abstract-label", "Abstract"));
      abstract.appendChild(headerField(view, context, { field: "abstract", value: info.abstract, editable: info.editable.abstract, placeholder: "Add an abstract", className: "cm-header-abstract-text", label: "Abstract" }));
      root.appendChild(abstract);
    }
    root.addEventListener("mousedown", (event) => {
      if (event.button !== 0) return;
      const target = event.target as HTMLElement;
      if (target.closest("button, input, [contenteditable=true]")) return;
      event.preventDefault();
    });
    return root;
  }

  override ignoreEvent(): boolean {
    return true;
  }
}

export class PreambleBarWidget extends WidgetType {
  constructor(
    readonly path: string,
    readonly context: PageHeaderContext,
  ) {
    super();
  }

  override eq(other: PreambleBarWidget): boolean {
    return other.path === this.path;
  }

  toDOM(view: EditorView): HTMLElement {
    const bar = element("div", "cm-block-widget cm-preamble-bar");
    bar.appendChild(element("span", "cm-preamble-bar-label", "Preamble"));
    const show = element("button", "cm-preamble-show", "Show page header") as HTMLButtonElement;
    show.type = "button";
    show.title = "Hide the preamble and show the title, authors and layout";
    show.addEventListener("click", () => {
      this.context.source.delete(this.path);
      view.dispatch({ effects: pageHeaderRefresh.of(null) });
      view.focus();
    });
    bar.appendChild(show);
    return bar;
  }

  override ignoreEvent(): boolean {
    return true;
  }
}

const headerTheme = EditorView.theme({
  ".cm-page-header": { position: "relative", display: "flex", flexDirection: "column", gap: "8px", padding: "8px 0 18px" },
  ".cm-header-grip": {
    position: "absolute", left: "-28px", top: "12px", width: "18px", height: "24px", border: "none", background: "transparent",
    color: "var(--mute)", opacity: "0", cursor: "pointer",
  },
  ".cm-page-header:hover .cm-header-grip, .cm-page-header-open .cm-header-grip, .cm-header-grip:focus": { opacity: "var(--typing-chrome, 1)" },
  ".cm-header-grip::before": { content: "'⋮⋮'", fontSize: "12px" },
  ".cm-header-title": { fontSize: "34px", fontWeight: "600", lineHeight: "1.2", color: "var(--ink)" },
  ".cm-header-byline": { fontSize: "15px", color: "var(--mute)", display: "flex", gap: "6px", flexWrap: "wrap", alignItems: "baseline" },
  ".cm-header-chips": { display: "flex", gap: "6px", flexWrap: "wrap", alignItems: "center", filter: "opacity(var(--typing-chrome, 1))" },
  ".cm-header-chip": { fontSize: "12.5px", color: "var(--mute)", background: "var(--side)", borderRadius: "5px", padding: "1px 7px" },
  ".cm-header-tail": { display: "inline-flex", gap: "6px", alignItems: "center" },
  ".cm-header-source": { fontSize: "12px", fontFamily: "var(--font-ui)", border: "none", background: "transparent", color: "var(--mute)", cursor: "pointer" },
  ".cm-header-edit": { color: "var(--accent)", fontWeight: "500", fontSize: "12.5px", border: "none", background: "transparent", cursor: "pointer" },
  ".cm-header-rule": { height: "1px", background: "var(--line)", marginTop: "14px" },
  ".cm-header-abstract-label": { fontSize: "12px", textTransform: "uppercase", letterSpacing: "0.04em", color: "var(--mute)" },
  ".cm-header-static:empty::before, .cm-inline-field:empty::before": { content: "attr(data-placeholder)", color: "var(--mute)" },
  ".cm-page-header .cm-block-menu": {
    position: "absolute", left: "-28px", top: "40px", zIndex: "20", minWidth: "200px", padding: "4px", background: "var(--panel, var(--bg))",
    border: "1px solid var(--line)", borderRadius: "8px", boxShadow: "0 6px 24px rgba(0,0,0,0.18)", fontSize: "12.5px",
  },
  ".cm-page-header .cm-block-menu-title": { padding: "4px 8px", color: "var(--mute)", fontSize: "12px" },
  ".cm-page-header .cm-block-menu-item": {
    display: "flex", justifyContent: "space-between", width: "100%", gap: "12px", border: "none", background: "transparent", color: "var(--ink)",
    padding: "4px 8px", borderRadius: "5px", cursor: "pointer", font: "inherit",
  },
  ".cm-page-header .cm-block-menu-item:hover, .cm-page-header .cm-block-menu-item:focus": { background: "var(--hover, transparent)", outline: "none" },
  ".cm-page-header .cm-block-menu-key": { color: "var(--mute)" },
  ".cm-preamble-bar": { display: "flex", alignItems: "center", gap: "10px", padding: "4px 0", fontSize: "12.5px", color: "var(--mute)" },
  ".cm-preamble-bar-label": { fontWeight: "600", textTransform: "uppercase", letterSpacing: "0.04em", fontSize: "11.5px" },
  ".cm-preamble-show": { border: "none", background: "transparent", color: "var(--accent)", cursor: "pointer", font: "inherit" },
  ".cm-line.cm-preamble-line": { color: "var(--mute)" },
  ".cm-references": { padding: "8px 0" },
  ".cm-references-title": { fontSize: "1.25em", fontWeight: "600", color: "var(--ink)", marginBottom: "6px" },
  ".cm-references-empty": { color: "var(--mute)" },
  ".cm-references-list": { margin: "0", paddingLeft: "0", listStyle: "none" },
  ".cm-references-entry": { display: "flex", gap: "8px", margin: "4px 0" },
  ".cm-references-marker": { color: "var(--mute)", minWidth: "2em" },
  ".cm-references-source": { color: "var(--mute)", fontSize: "12px", marginTop: "6px" },
  ".cm-references-link": { border: "none", background: "transparent", color: "var(--accent)", cursor: "pointer", font: "inherit" },
});

export function pageHeaderExtension(context: PageHeaderContext | null, rendered: boolean): Extension {
  if (!context || !rendered) return [];
  const field = pageHeaderField(context);
  return [
    field,
    headerTheme,
    revealProviders.of((state, from) => {
      const value = state.field(field, false);
      const path = context.path();
      if (!value || !path || !value.hidden.some((range) => from >= range.from && from <= range.to)) return [];
      context.source.set(path, "revealed");
      return [pageHeaderRefresh.of(null)];
    }),
    Prec.high(
      keymap.of([
        {
          key: "ArrowUp",
          run(view) {
            const value = view.state.field(field, false);
            const main = view.state.selection.main;
            if (!value?.active || value.end === null || !main.empty) return false;
            if (view.state.doc.lineAt(main.head).from !== value.end) return false;
            const first = view.dom.querySelector<HTMLElement>(".cm-page-header [contenteditable=true]");
            if (!first) return false;
            first.focus();
            return true;
          },
        },
      ]),
    ),
    EditorState.transactionFilter.of((tr) => {
      if (!tr.docChanged || !tr.isUserEvent("delete") || !tr.startState.selection.main.empty) return tr;
      const value = tr.startState.field(field, false);
      if (!value?.active) return tr;
      let blocked = false;
      tr.changes.iterChangedRanges((fromA) => {
        for (const range of value.hidden) if (fromA >= range.from && fromA <= range.to + 1) blocked = true;
      });
      return blocked ? [] : tr;
    }),
  ];
}

// Closing find: a source only revealed for a match goes back behind the header unless the
// selection is still inside the preamble.
export function closeRevealedSource(view: EditorView, context: PageHeaderContext): void {
  const path = context.path();
  if (!path || context.source.get(path) !== "revealed") return;
  const end = headerPreambleEnd(view.state.doc.toString());
  if (end !== null && view.state.selection.main.from < end) return;
  context.source.delete(path);
  view.dispatch({ effects: pageHeaderRefresh.of(null) });
}

export function showPreambleSource(view: EditorView, context: PageHeaderContext): boolean {
  const path = context.path();
  if (!path || !context.isRoot(path) || headerPreambleEnd(view.state.doc.toString()) === null) return false;
  context.source.set(path, "chosen");
  view.dispatch({ effects: pageHeaderRefresh.of(null), selection: EditorSelection.cursor(0), scrollIntoView: true });
  view.focus();
  return true;
}
