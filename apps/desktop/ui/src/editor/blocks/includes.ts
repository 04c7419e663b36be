// Included files in Blocks mode: in place as a nested editor (mounted lazily near the view,
// with remembered heights so the page doesn't jump) or as a card that names and counts the
// file; plus the file summary and the caret's way into an in-place file.
import type { EditorState } from "@codemirror/state";
import { EditorView, WidgetType } from "@codemirror/view";
import { makeElement } from "./focus";
import type { Block } from "./types";

export interface MountHandle {
  focus(edge: "start" | "end", column: number): void;
  destroy(): void;
}

export interface HeightStore {
  get(path: string): number | null;
  set(path: string, height: number): void;
}

export interface FileSummary {
  title: string | null;
  sections: number;
  words: number;
}

export interface IncludesRuntime {
  heights: HeightStore;
  resolve(target: string): string | null;
  inPlace(key: string): boolean;
  open(path: string): void;
  summary(path: string): Promise<FileSummary | null>;
  mount(container: HTMLElement, path: string, owner: EditorView): MountHandle | null;
}

// ----- summary

const headingPattern = /^[^\S\n]*\\(part|chapter|section|subsection|subsubsection)\*?(?:\[[^\]\n]*\])?\{([^\n]*)\}/;
const levels: Record<string, number> = { part: 0, chapter: 1, section: 2, subsection: 3, subsubsection: 4 };

function cutComments(text: string): string {
  return text.replace(/(^|[^\\])%.*$/gm, "$1");
}

function plainTitle(title: string): string {
  let depth = 0;
  let end = title.length;
  for (let i = 0; i < title.length; i++) {
    if (title[i] === "\\") i++;
    else if (title[i] === "{") depth++;
    else if (title[i] === "}" && --depth < 0) {
      end = i;
      break;
    }
  }
  return title.slice(0, end).replace(/\\[A-Za-z]+\*?/g, "").replace(/[{}$~]/g, " ").replace(/\s+/g, " ").trim();
}

export function fileSummary(text: string): FileSummary {
  const clean = cutComments(text);
  const headings: { level: number; title: string }[] = [];
  for (const line of clean.split("\n")) {
    const match = headingPattern.exec(line);
    if (match) headings.push({ level: levels[match[1]!]!, title: match[2]! });
  }
  const top = headings.length > 0 ? Math.min(...headings.map((heading) => heading.level)) : null;
  const words = clean
    .replace(/\\(?:begin|end)\s*\{[^{}]*\}/g, " ")
    .replace(/\\(?:label|ref|eqref|cite[A-Za-z]*|input|include|includegraphics|usepackage)\*?\s*(?:\[[^\]]*\])?\s*\{[^{}]*\}/g, " ")
    .replace(/\$[^$]*\$/g, " x ")
    .replace(/\\[A-Za-z@]+\*?/g, " ")
    .replace(/[{}[\]&~\\]/g, " ")
    .split(/\s+/)
    .filter((piece) => /[\p{L}\p{N}]/u.test(piece)).length;
  return { title: headings[0] ? plainTitle(headings[0].title) || null : null, sections: top === null ? 0 : headings.filter((heading) => heading.level === top).length, words };
}

export function summaryDetail(path: string, summary: FileSummary | null): string {
  if (!summary) return path;
  const parts = [path];
  if (summary.sections > 0) parts.push(summary.sections === 1 ? "1 section" : `${summary.sections} sections`);
  parts.push(summary.words === 1 ? "1 word" : `${summary.words.toLocaleString("en-US")} words`);
  return parts.join(" · ");
}

// ----- remembered heights

export const includeHeightsKey = "vask:include-heights";
const heightLimit = 400;

export function textHash(text: string): string {
  let hash = 0x811c9dc5;
  for (let i = 0; i < text.length; i++) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 0x01000193) >>> 0;
  }
  return `${hash.toString(36)}:${text.length}`;
}

export interface HeightMemoryDeps {
  storage(): Storage | null;
  later(run: () => void, ms: number): void;
}

const defaultHeightDeps: HeightMemoryDeps = {
  storage: () => {
    try {
      return globalThis.localStorage ?? null;
    } catch {
      return null;
    }
  },
  later: (run, ms) => void setTimeout(run, ms),
};

export class HeightMemory {
  private map: Map<string, { height: number; hash: string | null }> | null = null;
  private pending = false;

  constructor(private deps: HeightMemoryDeps = defaultHeightDeps) {
    if (typeof document !== "undefined") document.addEventListener("visibilitychange", () => document.visibilityState === "hidden" && this.flush());
  }

  private entries(): Map<string, { height: number; hash: string | null }> {
    if (this.map) return this.map;
    this.map = new Map();
    try {
      const parsed: unknown = JSON.parse(this.deps.storage()?.getItem(includeHeightsKey) ?? "[]");
      if (Array.isArray(parsed)) {
        for (const entry of parsed) {
          if (!Array.isArray(entry) || typeof entry[0] !== "string" || typeof entry[1] !== "number") continue;
          this.map.set(entry[0], { height: entry[1], hash: typeof entry[2] === "string" ? entry[2] : null });
        }
      }
    } catch {
      this.map = new Map();
    }
    return this.map;
  }

  get(key: string): number | null {
    return this.entries().get(key)?.height ?? null;
  }

  set(key: string, measured: number, hash: string | null): void {
    const map = this.entries();
    const old = map.get(key);
    const height = Math.round(old && old.hash === hash && hash !== null ? Math.max(old.height, measured) : measured);
    if (old && old.height === height && old.hash === hash) return;
    map.delete(key);
    map.set(key, { height, hash });
    while (map.size > heightLimit) map.delete(map.keys().next().value!);
    if (this.pending) return;
    this.pending = true;
    this.deps.later(() => this.flush(), 1000);
  }

  flush(): void {
    if (!this.pending) return;
    this.pending = false;
    try {
      this.deps.storage()?.setItem(includeHeightsKey, JSON.stringify([...this.entries()].map(([key, value]) => [key, value.height, value.hash])));
    } catch {
      // Heights start fresh next time.
    }
  }
}

// ----- widgets

const docIcon = '<svg width="12" height="12" viewBox="0 0 12 12" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="1.1" stroke-linejoin="round"><path d="M3 1.5h4l2.5 2.5v6.5H3z"/><path d="M7 1.5V4h2.5"/></svg>';
const cardIcon = '<svg width="16" height="16" viewBox="0 0 16 16" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="1.1" stroke-linejoin="round"><path d="M4 2h5.5L12.5 5v9H4z"/><path d="M9.5 2v3h3"/></svg>';
const chevronIcon = '<svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true"><path d="m3.5 2 3 3-3 3" fill="none" stroke="currentColor" stroke-width="1.3" stroke-linecap="round" stroke-linejoin="round"/></svg>';

// The in-place widget's hook for the caret travelling into it.
export const mountHooks = new WeakMap<HTMLElement, () => MountHandle | null>();

type SelectBlock = (view: EditorView, element: HTMLElement) => void;

export class IncludeInPlaceWidget extends WidgetType {
  constructor(
    readonly target: string,
    readonly path: string,
    readonly includes: IncludesRuntime,
    readonly select: SelectBlock,
  ) {
    super();
  }
  override eq(other: WidgetType): boolean {
    return other instanceof IncludeInPlaceWidget && other.target === this.target && other.path === this.path;
  }
  toDOM(view: EditorView): HTMLElement {
    const element = makeElement("div", "cm-block-widget cm-include");
    element.dataset.path = this.path;
    element.dataset.target = this.target;
    const bar = makeElement("div", "cm-include-path");
    const icon = makeElement("span", "cm-include-icon");
    icon.innerHTML = docIcon;
    bar.append(icon, makeElement("span", "", this.path));
    const body = makeElement("div", "cm-include-body");
    const remembered = this.includes.heights.get(this.path);
    body.style.minHeight = `${remembered ?? 120}px`;
    element.append(bar, body);
    element.addEventListener("mousedown", (event) => {
      if (event.button !== 0 || body.contains(event.target as Node)) return;
      event.preventDefault();
      if (bar.contains(event.target as Node)) this.select(view, element);
    });
    let handle: MountHandle | null = null;
    let tried = false;
    let resize: ResizeObserver | null = null;
    const mountNow = (): MountHandle | null => {
      if (tried || !element.isConnected) return handle;
      tried = true;
      handle = this.includes.mount(body, this.path, view);
      if (!handle) {
        body.style.minHeight = "";
        body.classList.add("cm-include-fallback");
        const open = makeElement("button", "cm-include-open", `Shown elsewhere. Open ${this.path}`);
        open.type = "button";
        open.addEventListener("click", () => this.includes.open(this.path));
        body.replaceChildren(open);
        return null;
      }
      if (typeof ResizeObserver !== "undefined") {
        let last = body.getBoundingClientRect().height;
        resize = new ResizeObserver(() => {
          const height = body.getBoundingClientRect().height;
          const change = height - last;
          last = height;
          if (change !== 0) keepSteady(view, element, change);
          if (height > 0 && body.querySelector(".cm-editor")) {
            this.includes.heights.set(this.path, height);
            body.style.minHeight = "";
          }
          view.requestMeasure();
        });
        resize.observe(body);
      }
      return handle;
    };
    mountHooks.set(element, mountNow);
    let watcher: IntersectionObserver | null = null;
    if (typeof IntersectionObserver !== "undefined") {
      watcher = new IntersectionObserver((entries) => {
        if (entries.some((entry) => entry.isIntersecting)) {
          watcher?.disconnect();
          mountNow();
        }
      }, { rootMargin: "800px 0px" });
      watcher.observe(element);
    } else requestAnimationFrame(() => mountNow());
    cleanups.set(element, () => {
      watcher?.disconnect();
      resize?.disconnect();
      handle?.destroy();
    });
    return element;
  }
  override updateDOM(element: HTMLElement): boolean {
    return element.dataset.path === this.path && element.dataset.target === this.target;
  }
  override destroy(element: HTMLElement): void {
    cleanups.get(element)?.();
    cleanups.delete(element);
  }
  override get estimatedHeight(): number {
    return (this.includes.heights.get(this.path) ?? 120) + 26;
  }
  override ignoreEvent(): boolean {
    return true;
  }
}

const cleanups = new WeakMap<HTMLElement, () => void>();

// What the user works on above a growing in-place file stays where it was on screen.
function keepSteady(view: EditorView, element: HTMLElement, change: number): void {
  if (view.dom.classList.contains("cm-nested")) return;
  const scroller = view.scrollDOM.getBoundingClientRect();
  const box = element.getBoundingClientRect();
  if (!(box.top < scroller.top && box.bottom - change > scroller.top)) return;
  const active = view.dom.ownerDocument.activeElement as HTMLElement | null;
  if (!active || !view.dom.contains(active) || element.contains(active)) return;
  let focusTop: number | null = null;
  if (active === view.contentDOM) focusTop = view.coordsAtPos(view.state.selection.main.head)?.top ?? null;
  else focusTop = (active.closest(".cm-editor") as HTMLElement | null ?? active).getBoundingClientRect().top;
  if (focusTop !== null && focusTop >= box.bottom - change - 1) view.scrollDOM.scrollTop += change;
}

const summaries = new Map<string, FileSummary>();

export class IncludeCardWidget extends WidgetType {
  constructor(
    readonly target: string,
    readonly path: string | null,
    readonly includes: IncludesRuntime,
    readonly selected: boolean,
    readonly select: SelectBlock,
  ) {
    super();
  }
  override eq(other: WidgetType): boolean {
    return other instanceof IncludeCardWidget && other.target === this.target && other.path === this.path && other.selected === this.selected;
  }
  toDOM(view: EditorView): HTMLElement {
    const path = this.path;
    const element = makeElement("div", `cm-block-widget cm-include-card${this.selected ? " cm-block-selected" : ""}${path ? "" : " cm-include-missing"}`);
    element.setAttribute("role", "link");
    element.tabIndex = -1;
    element.dataset.target = this.target;
    element.dataset.path = path ?? "";
    const icon = makeElement("span", "cm-include-card-icon");
    icon.innerHTML = cardIcon;
    const text = makeElement("span", "cm-include-card-text");
    const title = makeElement("span", "cm-include-card-title", path ? path.slice(path.lastIndexOf("/") + 1) : this.target);
    const detail = makeElement("span", "cm-include-card-detail", path ?? "This file doesn't exist yet");
    text.append(title, detail);
    const chevron = makeElement("span", "cm-include-card-chevron");
    chevron.innerHTML = chevronIcon;
    element.append(icon, text, chevron);
    const show = (summary: FileSummary) => {
      if (summary.title) title.textContent = summary.title;
      detail.textContent = summaryDetail(path!, summary);
    };
    if (path) {
      const known = summaries.get(path);
      if (known) show(known);
      void this.includes.summary(path).then((summary) => {
        if (!summary) return;
        summaries.set(path, summary);
        show(summary);
      }, () => undefined);
    }
    element.addEventListener("mousedown", (event) => {
      if (event.button !== 0) return;
      event.preventDefault();
      this.select(view, element);
    });
    element.addEventListener("click", () => {
      if (path) this.includes.open(path);
    });
    return element;
  }
  // Selecting the card keeps its element, so the click that follows a press still lands on it.
  override updateDOM(element: HTMLElement): boolean {
    if (element.dataset.target !== this.target || element.dataset.path !== (this.path ?? "")) return false;
    element.classList.toggle("cm-block-selected", this.selected);
    return true;
  }
  override get estimatedHeight(): number {
    return 62;
  }
  override ignoreEvent(): boolean {
    return true;
  }
}

// The include decoration for one include block: in place or as a card.
export function includeDecoration(
  state: EditorState,
  block: Block,
  key: string,
  includes: IncludesRuntime,
  placed: Set<string>,
  select: SelectBlock,
  unusedBranch = false,
): { widget: WidgetType; kind: "nest" | "select" } {
  const target = (block.args[0] ?? "").trim();
  const path = includes.resolve(target);
  const inPlace = path !== null && includes.inPlace(key) && !placed.has(path) && !unusedBranch;
  if (path !== null) placed.add(path);
  const main = state.selection.main;
  const from = state.doc.lineAt(block.from).from;
  const to = state.doc.lineAt(Math.min(block.to, state.doc.length)).to;
  const widget = inPlace
    ? new IncludeInPlaceWidget(target, path!, includes, select)
    : new IncludeCardWidget(target, path, includes, !main.empty && main.from <= from && main.to >= to, select);
  return { widget, kind: inPlace ? "nest" : "select" };
}

// ----- caret travel from a parent view

function topLevelIncludes(view: EditorView): { element: HTMLElement; position: number }[] {
  const found: { element: HTMLElement; position: number }[] = [];
  for (const element of view.contentDOM.querySelectorAll<HTMLElement>(".cm-include")) {
    if (element.closest(".cm-editor") !== view.dom) continue;
    try {
      found.push({ element, position: view.posAtDOM(element) });
    } catch {
      // Elements the view can no longer place are skipped.
    }
  }
  return found;
}

export function enterInclude(view: EditorView, down: boolean): boolean {
  const state = view.state;
  if (state.selection.ranges.length !== 1 || !state.selection.main.empty) return false;
  if (!view.contentDOM.querySelector(".cm-include")) return false;
  const main = state.selection.main;
  const line = state.doc.lineAt(main.head);
  let target: number;
  try {
    target = view.moveVertically(main, down).head;
  } catch {
    target = down ? Math.min(line.to + 1, state.doc.length) : Math.max(line.from - 1, 0);
  }
  const candidates = topLevelIncludes(view).filter(({ position }) => {
    if (down) return position > line.to && position <= Math.max(target, line.to + 1);
    return position < line.from && state.doc.lineAt(position).to >= Math.min(target, line.from - 1);
  });
  if (candidates.length === 0) return false;
  const chosen = candidates.reduce((best, next) => (down ? (next.position < best.position ? next : best) : next.position > best.position ? next : best));
  const handle = mountHooks.get(chosen.element)?.() ?? null;
  if (!handle) return false;
  handle.focus(down ? "start" : "end", main.head - line.from);
  return true;
}

export function includeKeyBindings() {
  return [
    { key: "ArrowDown", run: (view: EditorView) => enterInclude(view, true) },
    { key: "ArrowUp", run: (view: EditorView) => enterInclude(view, false) },
  ];
}


// ----- PDF cards

// The blocks of one run of \includepdf lines: same file, same parent, nothing but blank or
// comment lines between them.
export function pdfRunEnd(blocks: readonly Block[], index: number, text: string): number {
  const first = blocks[index]!;
  let last = index;
  for (let next = index + 1; next < blocks.length; next++) {
    const candidate = blocks[next]!;
    if (candidate.from <= blocks[last]!.to) continue;
    if (candidate.scaffold !== "pdf" || candidate.parent !== first.parent || (candidate.args[0] ?? "") !== (first.args[0] ?? "")) break;
    const between = text.slice(blocks[last]!.to, candidate.from).split("\n").slice(1, -1);
    if (!between.every((line) => line.trim() === "" || line.trim().startsWith("%"))) break;
    last = next;
  }
  return last;
}

export function runPages(blocks: readonly Block[]): string {
  const pages = blocks.map((block) => (block.args[1] ?? "").replace(/[{}\s]/g, ""));
  if (pages.length === 1) return pages[0]!;
  const numbers = pages.map((page) => (/^\d+$/.test(page || "1") ? Number(page || "1") : null));
  if (numbers.every((n, i) => n !== null && (i === 0 || n === numbers[i - 1]! + 1))) return `${numbers[0]}-${numbers[numbers.length - 1]}`;
  return pages.map((page) => page || "1").join(",");
}

export function pageText(pages: string): string {
  const bare = pages.replace(/[{}\s]/g, "");
  if (bare === "") return "Page 1";
  if (bare === "-") return "All pages";
  if (/^\d+$/.test(bare)) return `Page ${bare}`;
  const items = bare.split(",").map((item) => item.replace(/^-/, "1-").replace(/-$/, " to end"));
  return `Pages ${items.join(", ")}`;
}

const showsFirstPage = (pages: string) => pages === "" || pages === "-" || /^1(?:$|[-,])/.test(pages);

const pdfThumbnails = new Map<string, Promise<string | null>>();

export interface PdfCardData {
  file: string;
  pages: string;
  selected: boolean;
  title: string;
  to: number;
}

export class PdfCardWidget extends WidgetType {
  constructor(
    readonly thumbnail: (file: string) => Promise<string | null>,
    readonly data: PdfCardData,
    readonly press: (view: EditorView, element: HTMLElement, event: MouseEvent, to: number) => void,
  ) {
    super();
  }
  override eq(other: WidgetType): boolean {
    const a = this.data;
    return other instanceof PdfCardWidget && other.data.file === a.file && other.data.pages === a.pages && other.data.selected === a.selected && other.data.title === a.title && other.data.to === a.to;
  }
  toDOM(view: EditorView): HTMLElement {
    const { file, pages, selected, title } = this.data;
    const element = makeElement("div", `cm-block-widget cm-include-card cm-pdf-card${selected ? " cm-block-selected" : ""}`);
    const box = makeElement("span", "cm-include-card-icon cm-pdf-thumb");
    box.innerHTML = cardIcon;
    const text = makeElement("span", "cm-include-card-text");
    text.append(makeElement("span", "cm-include-card-title", title), makeElement("span", "cm-include-card-detail", `${pageText(pages)} · ${file}`));
    element.append(box, text);
    if (file && showsFirstPage(pages.replace(/[{}\s]/g, ""))) {
      let request = pdfThumbnails.get(file);
      if (!request) {
        request = this.thumbnail(file).catch(() => null);
        pdfThumbnails.set(file, request);
      }
      void request.then((url) => {
        if (!url) return;
        const image = makeElement("img", "cm-pdf-image");
        image.alt = "";
        image.draggable = false;
        image.src = url;
        box.replaceChildren(image);
        box.classList.add("cm-pdf-thumb-filled");
      });
    }
    element.addEventListener("mousedown", (event) => {
      if (event.button !== 0) return;
      event.preventDefault();
      this.press(view, element, event, this.data.to);
    });
    return element;
  }
  override get estimatedHeight(): number {
    return 62;
  }
  override ignoreEvent(): boolean {
    return true;
  }
}

// ----- the banner of a file the document leaves out

export interface InactiveData {
  name: string;
  value: string;
  file: string | null;
}

export class InactiveBannerWidget extends WidgetType {
  constructor(
    readonly data: InactiveData,
    readonly open: (file: string) => void,
  ) {
    super();
  }
  override eq(other: WidgetType): boolean {
    return other instanceof InactiveBannerWidget && JSON.stringify(other.data) === JSON.stringify(this.data);
  }
  toDOM(): HTMLElement {
    const element = makeElement("div", "cm-block-widget cm-inactive-banner");
    const icon = makeElement("span", "cm-cond-icon");
    icon.innerHTML = '<svg width="14" height="14" viewBox="0 0 14 14" aria-hidden="true" fill="none" stroke="currentColor" stroke-width="1.2" stroke-linecap="round"><path d="M4 2v10M4 6c0 2 6 1 6 4v2"/></svg>';
    const text = makeElement("span", "cm-inactive-text", "Not used right now: ");
    text.append(makeElement("code", "cm-inactive-name", `\\${this.data.name}`), document.createTextNode(` is ${this.data.value}`));
    element.append(icon, text);
    const file = this.data.file;
    if (file) {
      const link = makeElement("button", "cm-inactive-link", `Show the switch in ${file.slice(file.lastIndexOf("/") + 1)}`);
      link.type = "button";
      link.title = `Open ${file}, where this file is included`;
      link.addEventListener("mousedown", (event) => event.preventDefault());
      link.addEventListener("click", () => this.open(file));
      element.append(link);
    }
    return element;
  }
  override get estimatedHeight(): number {
    return 36;
  }
  override ignoreEvent(): boolean {
    return true;
  }
}

export function inactiveEntry<T>(inactive: ReadonlyMap<string, T> | undefined, path: string | null): T | null {
  if (!inactive || path === null) return null;
  for (const [file, entry] of inactive) if (file === path || file.endsWith(`/${path}`) || path.endsWith(`/${file}`)) return entry;
  return null;
}
