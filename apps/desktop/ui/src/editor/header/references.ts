// The formatted reference list shown where a bibliography is printed, and the field that puts it
// over the managed bibliography region of a document.
import { EditorSelection, StateField, type EditorState, type Range } from "@codemirror/state";
import { Decoration, EditorView, WidgetType, type DecorationSet } from "@codemirror/view";
import type { ReferenceList } from "../bibliography/citations";
import { findManagedRegions } from "../blocks/scan";
import { refreshesRendering } from "../render/live";

export const shownEntries = 400;

export class ReferencesWidget extends WidgetType {
  constructor(
    readonly list: ReferenceList | null,
    readonly key: string,
    readonly manage: (() => void) | undefined,
    readonly selected: boolean,
    readonly press: ((view: EditorView, dom: HTMLElement) => void) | undefined,
    readonly title = "References",
    readonly style = "",
  ) {
    super();
  }

  override eq(other: ReferencesWidget): boolean {
    return other.key === this.key && other.selected === this.selected && other.title === this.title && other.style === this.style;
  }

  override get estimatedHeight(): number {
    return 80 + 42 * Math.min(shownEntries, this.list?.entries.length ?? 0);
  }

  toDOM(view: EditorView): HTMLElement {
    const root = document.createElement("div");
    root.className = `cm-block-widget cm-references${this.selected ? " cm-block-selected" : ""}`;
    if (this.style) root.setAttribute("style", this.style);
    const title = document.createElement("div");
    title.className = "cm-references-title";
    title.textContent = this.title;
    root.appendChild(title);
    const list = this.list;
    const authorYear = list?.style === "authoryear";
    if (!list || list.entries.length === 0) {
      const empty = document.createElement("div");
      empty.className = "cm-references-empty";
      empty.textContent = "Nothing cited yet. Cite a source and it shows up here.";
      root.appendChild(empty);
    } else {
      const ol = document.createElement("ol");
      ol.className = `cm-references-list${authorYear ? " cm-references-authoryear" : ""}`;
      for (const entry of list.entries.slice(0, shownEntries)) {
        const li = document.createElement("li");
        li.className = "cm-references-entry";
        li.dataset.key = entry.key;
        if (!authorYear) {
          const marker = document.createElement("span");
          marker.className = "cm-references-marker";
          marker.textContent = entry.marker;
          li.appendChild(marker);
        }
        const text = document.createElement("span");
        text.className = "cm-references-text";
        for (const part of entry.parts) {
          if (part.italic) {
            const em = document.createElement("i");
            em.textContent = part.text;
            text.appendChild(em);
          } else text.appendChild(document.createTextNode(part.text));
        }
        li.appendChild(text);
        ol.appendChild(li);
      }
      root.appendChild(ol);
    }
    const source = document.createElement("div");
    source.className = "cm-references-source";
    source.textContent = list
      ? `From ${list.files.length > 0 ? list.files.join(", ") : "no .bib file yet"}, ${authorYear ? "author and year" : list.styleName || "numbered"} style`
      : "No .bib file yet";
    if (this.manage) {
      const dot = document.createElement("span");
      dot.className = "cm-references-dot";
      dot.textContent = " · ";
      const link = document.createElement("button");
      link.type = "button";
      link.className = "cm-references-link";
      link.textContent = "Manage";
      link.title = "Open the bibliography";
      const manage = this.manage;
      link.addEventListener("click", () => manage());
      source.append(dot, link);
    }
    root.appendChild(source);
    root.addEventListener("mousedown", (event) => {
      if (event.button !== 0 || (event.target as HTMLElement).closest("button")) return;
      event.preventDefault();
      if (this.press) this.press(view, root);
      else view.focus();
    });
    return root;
  }

  override ignoreEvent(): boolean {
    return true;
  }
}

export interface BibliographyRuntime {
  list(): unknown;
  manage?(): void;
}

interface RegionState {
  regions: { from: number; to: number }[];
  decorations: DecorationSet;
}

function regionsOf(state: EditorState): { from: number; to: number }[] {
  return findManagedRegions(state.doc.toString())
    .filter((region) => region.kind === "bibliography")
    .map((region) => ({ from: region.from, to: region.to }));
}

function decorate(state: EditorState, regions: { from: number; to: number }[], runtime: BibliographyRuntime): DecorationSet {
  const list = (runtime.list() ?? null) as ReferenceList | null;
  const key = list ? JSON.stringify(list) : "";
  const main = state.selection.main;
  const ranges: Range<Decoration>[] = regions.map((region) => {
    const selected = !main.empty && main.from <= region.from && main.to >= region.to;
    const press = (view: EditorView) => {
      view.dispatch({ selection: EditorSelection.range(region.from, region.to), userEvent: "select" });
      view.focus();
    };
    const widget = new ReferencesWidget(list, key, runtime.manage ? () => runtime.manage!() : undefined, selected, press);
    return Decoration.replace({ widget, block: true }).range(region.from, region.to);
  });
  return Decoration.set(ranges, true);
}

export function bibliographyRegionField(runtime: BibliographyRuntime): StateField<RegionState> {
  return StateField.define<RegionState>({
    create(state) {
      const regions = regionsOf(state);
      return { regions, decorations: decorate(state, regions, runtime) };
    },
    update(value, tr) {
      if (!tr.docChanged && !tr.selection && !refreshesRendering(tr)) return value;
      const regions = tr.docChanged ? regionsOf(tr.state) : value.regions;
      return { regions, decorations: decorate(tr.state, regions, runtime) };
    },
    provide: (field) => [
      EditorView.decorations.from(field, (value) => value.decorations),
      EditorView.atomicRanges.of((view) => view.state.field(field).decorations),
    ],
  });
}
