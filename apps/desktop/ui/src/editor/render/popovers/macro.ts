// The macro popover: where a user macro is defined, its arguments and body, and the value of
// an argument-less macro, written back to its definition.
import { EditorSelection, StateField } from "@codemirror/state";
import { type EditorView, showTooltip, type TooltipView } from "@codemirror/view";
import type { MacroDefinition } from "../../definitions/scan";
import type { RenderContext } from "../context";
import { element } from "./dom";
import { closeMacroPopover, openMacroPopover, readCallArguments, tooltipAt, type MacroPopoverTarget, type PopoverValue } from "./state";
import { safeBody } from "./texts";

const codeCharacters = /[\\#{}\n]/;
const createMacroPopover = (view: EditorView) => new MacroPopover(view);

export const macroPopoverField = StateField.define<PopoverValue<MacroPopoverTarget> | null>({
  create: () => null,
  update(value, tr) {
    for (const effect of tr.effects) {
      if (effect.is(closeMacroPopover)) return null;
      if (effect.is(openMacroPopover)) return { target: effect.value, tooltip: tooltipAt(effect.value, createMacroPopover) };
    }
    if (!value) return null;
    if (tr.selection && tr.isUserEvent("select")) return null;
    if (!tr.docChanged) return value;
    const target = { ...value.target, from: tr.changes.mapPos(value.target.from, -1), to: tr.changes.mapPos(value.target.to, 1) };
    if (target.to <= target.from) return null;
    return { target, tooltip: tooltipAt(target, createMacroPopover) };
  },
  provide: (f) => showTooltip.from(f, (value) => value?.tooltip ?? null),
});

export function showMacroPopover(
  view: EditorView,
  from: number,
  to: number,
  definition: MacroDefinition,
  context: Pick<RenderContext, "editDefinition" | "openDefinition">,
  select: boolean,
): void {
  let args: string[] = [];
  if (definition.arity > 0) {
    let after = from + 1 + definition.name.length;
    if (view.state.sliceDoc(after, after + 1) === "*") after++;
    args = readCallArguments(view.state.sliceDoc(after, Math.min(view.state.doc.length, after + 20000)), 0);
  }
  view.dispatch({
    effects: openMacroPopover.of({
      from,
      to,
      definition,
      args,
      edit: context.editDefinition ?? null,
      open: context.openDefinition ?? null,
      select,
    }),
    ...(select ? { selection: EditorSelection.single(from, to) } : {}),
  });
}

export class MacroPopover implements TooltipView {
  readonly dom: HTMLElement;
  private done = false;
  private readonly target: MacroPopoverTarget;
  private readonly editable: boolean;
  private value: HTMLInputElement | HTMLTextAreaElement | null = null;

  constructor(private readonly view: EditorView) {
    this.target = view.state.field(macroPopoverField)!.target;
    const { definition, edit, open } = this.target;
    const name = `\\${definition.name}`;
    this.editable = definition.arity === 0 && edit !== null;
    this.dom = element("div", "cm-visual-popover cm-visual-popover-macro");
    this.dom.setAttribute("role", "dialog");
    this.dom.setAttribute("aria-label", this.editable ? `Edit ${name}` : name);

    const head = element("div", "cm-visual-popover-head");
    const title = element("span", "cm-visual-macro-title");
    title.append(element("code", "cm-visual-macro-name", name), element("span", "cm-visual-macro-place", `${definition.path}:${definition.line}`));
    head.append(title);
    if (open) {
      const link = element("button", "cm-visual-popover-link", "Open definition");
      link.type = "button";
      link.addEventListener("click", () => {
        if (this.done) return;
        this.done = true;
        this.view.dispatch({ effects: closeMacroPopover.of(null) });
        open(definition);
      });
      head.append(link);
    }
    this.dom.append(head);

    if (this.editable) {
      const body = definition.body;
      const multiline = body.includes("\n");
      const value = multiline ? element("textarea", "cm-visual-macro-value") : element("input", "cm-visual-macro-value");
      if (value instanceof HTMLTextAreaElement) value.rows = Math.min(6, body.split("\n").length);
      value.value = body;
      value.placeholder = "Empty";
      value.setAttribute("aria-label", `Value of ${name}`);
      value.setAttribute("autocomplete", "off");
      value.spellcheck = !codeCharacters.test(body);
      const markCode = () => value.classList.toggle("cm-visual-macro-code", codeCharacters.test(value.value));
      markCode();
      value.addEventListener("input", markCode);
      value.addEventListener("keydown", (event) => {
        const key = event as KeyboardEvent;
        if (key.key === "Enter" && !key.isComposing && !(multiline && key.shiftKey)) {
          key.preventDefault();
          this.commit(true);
        } else if (key.key === "Escape") {
          key.preventDefault();
          this.cancel();
        }
      });
      this.value = value;
      const foot = element("div", "cm-visual-popover-foot");
      foot.append(
        element("span", "cm-visual-popover-hint", multiline ? "\u21e7\u21b5 adds a line, \u21b5 saves, esc cancels" : "\u21b5 saves, esc cancels"),
      );
      this.dom.append(value, foot);
    } else {
      if (this.target.args.length > 0) {
        const grid = element("div", "cm-visual-macro-args");
        this.target.args.forEach((arg, index) => {
          grid.append(element("span", "cm-visual-macro-arg-name", `#${index + 1}`), element("code", "cm-visual-macro-arg", arg || " "));
        });
        this.dom.append(grid);
      }
      this.dom.append(element("pre", "cm-visual-macro-body", definition.body || " "));
      this.dom.tabIndex = -1;
      this.dom.addEventListener("keydown", (event) => {
        if (event.key === "Escape") {
          event.preventDefault();
          this.cancel();
        }
      });
    }
    this.dom.addEventListener("keydown", (event) => event.stopPropagation());
    this.dom.addEventListener("mousedown", (event) => {
      const target = event.target as Element;
      if (target.closest("input, textarea, .cm-visual-macro-body, .cm-visual-macro-args")) return;
      event.preventDefault();
    });
    this.dom.addEventListener("focusout", (event) => {
      const next = (event as FocusEvent).relatedTarget as Node | null;
      if (next && this.dom.contains(next)) return;
      requestAnimationFrame(() => {
        if (this.done || this.dom.contains(document.activeElement) || !this.view.state.field(macroPopoverField, false)) return;
        this.commit(false);
      });
    });
  }

  mount(): void {
    (this.value ?? this.dom).focus();
  }

  destroy(): void {
    this.done = true;
  }

  commit(refocus: boolean): void {
    if (this.done) return;
    this.done = true;
    const current = this.view.state.field(macroPopoverField, false)?.target ?? this.target;
    this.view.dispatch({
      effects: closeMacroPopover.of(null),
      ...(refocus && current.select ? { selection: EditorSelection.cursor(current.to) } : {}),
    });
    if (refocus) this.view.focus();
    const { definition, edit } = this.target;
    if (this.editable && edit && this.value && this.value.value !== definition.body) {
      edit(definition, safeBody(this.value.value));
    }
  }

  cancel(): void {
    if (this.done) return;
    this.done = true;
    const current = this.view.state.field(macroPopoverField, false)?.target ?? this.target;
    this.view.dispatch({
      effects: closeMacroPopover.of(null),
      ...(current.select ? { selection: EditorSelection.single(current.from, current.to) } : {}),
    });
    this.view.focus();
  }
}
