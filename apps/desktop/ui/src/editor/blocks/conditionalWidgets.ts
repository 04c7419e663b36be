// Conditionals and commented-out text in Blocks mode: a quiet head line naming the macro and
// its value, branch labels with "Use this case", and a folded "Commented out" line.
import { StateEffect } from "@codemirror/state";
import type { EditorView, WidgetType } from "@codemirror/view";
import { makeElement } from "./focus";
import { BlockWidget, type BlockRuntime } from "./widgets";

// Expanded conditionals and comment blocks, by block key, for as long as the program runs.
export const expandedConditionals = new Set<string>();
export const expandedComments = new Set<string>();
export const toggleExpanded = StateEffect.define<null>();

export function toggleKey(view: EditorView, set: Set<string>, key: string): void {
  if (set.has(key)) set.delete(key);
  else set.add(key);
  view.dispatch({ effects: toggleExpanded.of(null) });
}

export function shortValue(value: string): string {
  const collapsed = value.replace(/\s+/g, " ");
  return collapsed.length > 32 ? `${collapsed.slice(0, 31)}...` : collapsed;
}

export interface BranchRow {
  label: string;
  active: boolean;
  dimmed: boolean;
  switchable: boolean;
}

export interface ConditionalData {
  key: string;
  name: string;
  value: string | null;
  known: boolean;
  expanded: boolean;
  others: number;
  alternatives: number;
  empty: boolean;
  source: string | null;
  first: BranchRow | null;
  centered: boolean;
}

export type ChooseBranch = (view: EditorView, element: HTMLElement, branch: number) => void;

function branchRow(row: BranchRow, choose: (() => void) | null): HTMLElement {
  const element = makeElement("div", `cm-cond-branch${row.active ? " cm-cond-branch-active" : ""}${row.dimmed ? " cm-cond-branch-off" : ""}`);
  element.append(makeElement("span", "cm-cond-branch-name", row.label));
  if (row.active) element.append(makeElement("span", "cm-cond-badge", "In use"));
  else if (row.switchable && choose) {
    const use = makeElement("button", "cm-cond-use", "Use this case");
    use.type = "button";
    use.title = "Change the value so the document uses this case";
    use.addEventListener("click", choose);
    element.append(use);
  }
  element.append(makeElement("span", "cm-cond-rule"));
  return element;
}

export class ConditionalHeadWidget extends BlockWidget {
  constructor(
    runtime: BlockRuntime,
    indent: string,
    readonly data: ConditionalData,
    readonly choose: ChooseBranch,
    // Opens the macro's definition; null when the project has none or nothing can open it.
    readonly openDefinition: (() => void) | null = null,
  ) {
    super(runtime, indent);
  }
  override eq(other: WidgetType): boolean {
    return (
      other instanceof ConditionalHeadWidget && this.same(other) && JSON.stringify(other.data) === JSON.stringify(this.data) &&
      (other.openDefinition === null) === (this.openDefinition === null)
    );
  }
  className(): string {
    return `cm-cond${this.data.expanded ? " cm-cond-expanded" : ""}${this.data.centered ? " cm-cond-centered" : ""}`;
  }
  private toggleShown(): boolean {
    return this.data.known && Math.max(this.data.others, this.data.alternatives) > 0;
  }
  render(element: HTMLElement, view: EditorView): void {
    const d = this.data;
    const head = makeElement("div", "cm-cond-head");
    head.append(makeElement("span", "cm-cond-icon"));
    const text = makeElement("span", "cm-cond-text");
    if (!d.known) text.append("Depends on ");
    const open = this.openDefinition;
    if (open) {
      const file = d.source?.split("/").pop() ?? null;
      const name = makeElement("button", "cm-cond-name", d.name);
      name.type = "button";
      name.title = d.source ? `Open the definition in ${d.source}` : "Open the definition";
      const hint = makeElement("span", "cm-cond-name-hint", file ? `Open ${file}` : "Open definition");
      hint.setAttribute("aria-hidden", "true");
      name.append(hint);
      name.addEventListener("click", () => open());
      text.append(name);
    } else text.append(makeElement("span", "cm-cond-name", d.name));
    if (d.known && d.value !== null) {
      text.append(" is ");
      text.append(makeElement("span", "cm-cond-value", d.value === "" ? "empty" : d.value));
    }
    head.append(text);
    if (d.known && d.empty && !d.expanded) head.append(makeElement("span", "cm-cond-note", "Nothing for this value"));
    if (this.toggleShown()) {
      const toggle = makeElement("button", "cm-cond-toggle");
      toggle.type = "button";
      toggle.setAttribute("aria-expanded", String(d.expanded));
      toggle.textContent = d.expanded ? "Hide other cases" : d.others === 0 ? "Other values" : d.others === 1 ? "1 other case" : `${d.others} other cases`;
      if (d.others === 0 && !d.expanded) toggle.title = "The other values leave this part out";
      toggle.append(makeElement("span", "cm-cond-arrow"));
      toggle.addEventListener("click", () => toggleKey(view, expandedConditionals, d.key));
      head.append(toggle);
    }
    element.append(head);
    if (d.expanded && d.first) element.append(branchRow(d.first, () => this.choose(view, element, 0)));
  }
  override press(view: EditorView): void {
    if (this.toggleShown()) toggleKey(view, expandedConditionals, this.data.key);
  }
  override get estimatedHeight(): number {
    return this.data.expanded && this.data.first ? 52 : 26;
  }
}

export class BranchLabelWidget extends BlockWidget {
  constructor(
    runtime: BlockRuntime,
    indent: string,
    readonly row: BranchRow,
    readonly branch: number,
    readonly choose: ChooseBranch,
  ) {
    super(runtime, indent);
  }
  override eq(other: WidgetType): boolean {
    return other instanceof BranchLabelWidget && this.same(other) && other.branch === this.branch && JSON.stringify(other.row) === JSON.stringify(this.row);
  }
  className(): string {
    return "cm-cond-label";
  }
  render(element: HTMLElement, view: EditorView): void {
    element.append(branchRow(this.row, () => this.choose(view, element, this.branch)));
  }
  override press(): void {}
  override get estimatedHeight(): number {
    return 26;
  }
}

export class CommentBlockWidget extends BlockWidget {
  constructor(
    runtime: BlockRuntime,
    indent: string,
    readonly key: string,
    readonly lines: number,
    readonly expanded: boolean,
  ) {
    super(runtime, indent);
  }
  override eq(other: WidgetType): boolean {
    return other instanceof CommentBlockWidget && other.key === this.key && other.lines === this.lines && other.expanded === this.expanded;
  }
  className(): string {
    return `cm-comment-block${this.expanded ? " cm-comment-open" : ""}`;
  }
  render(element: HTMLElement, view: EditorView): void {
    const toggle = makeElement("button", "cm-comment-toggle");
    toggle.type = "button";
    toggle.setAttribute("aria-expanded", String(this.expanded));
    toggle.title = this.expanded ? "Hide the commented-out text" : "Show the commented-out text";
    toggle.append(
      makeElement("span", "cm-comment-icon"),
      makeElement("span", "cm-comment-title", "Commented out"),
      makeElement("span", "cm-comment-dot", "·"),
      makeElement("span", "cm-comment-detail", this.expanded ? "Hide" : this.lines === 1 ? "1 line" : `${this.lines} lines`),
    );
    toggle.addEventListener("click", () => toggleKey(view, expandedComments, this.key));
    element.append(toggle);
  }
  override press(view: EditorView): void {
    toggleKey(view, expandedComments, this.key);
  }
  override get estimatedHeight(): number {
    return 28;
  }
}

export class SectionDividerWidget extends BlockWidget {
  constructor(
    runtime: BlockRuntime,
    indent: string,
    readonly label: string,
  ) {
    super(runtime, indent);
  }
  override eq(other: WidgetType): boolean {
    return other instanceof SectionDividerWidget && this.same(other) && other.label === this.label;
  }
  className(): string {
    return "cm-scaffold cm-scaffold-divider";
  }
  render(element: HTMLElement): void {
    element.append(makeElement("span", "cm-scaffold-rule"), makeElement("span", "cm-scaffold-label", this.label), makeElement("span", "cm-scaffold-rule"));
  }
  override get estimatedHeight(): number {
    return 30;
  }
}
