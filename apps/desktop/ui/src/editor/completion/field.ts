// The one-field LaTeX editor of the equation editor, with completion of command names from
// the symbols table.
import {
  autocompletion,
  closeBrackets,
  closeBracketsKeymap,
  completionKeymap,
  snippet,
  type Completion,
  type CompletionContext,
  type CompletionResult,
} from "@codemirror/autocomplete";
import { history, historyKeymap } from "@codemirror/commands";
import { HighlightStyle, syntaxHighlighting } from "@codemirror/language";
import { EditorSelection, EditorState, Prec, type Extension } from "@codemirror/state";
import { EditorView, keymap, placeholder, type Command } from "@codemirror/view";
import { tags as t } from "@lezer/highlight";
import { baseKeymap } from "../core/keymap";
import { latexSupport } from "../grammar/language";
import { fieldDelay } from "./config";

export interface CommandEntry {
  command: string;
  name: string;
  insert?: string;
}

export interface LatexFieldOptions {
  parent: HTMLElement;
  doc?: string;
  commands: () => readonly CommandEntry[];
  multiline?: boolean;
  onSubmit?: () => void;
  onCancel?: () => void;
  onChange?: (text: string) => void;
  label?: string;
}

export interface LatexField {
  view: EditorView;
  value(): string;
  setValue(text: string): void;
  focus(): void;
  destroy(): void;
}

const maxCommandOptions = 60;

export function commandSource(commands: () => readonly CommandEntry[]) {
  return (context: CompletionContext): CompletionResult | null => {
    const match = context.matchBefore(/\\[A-Za-z]*/);
    if (!match) return null;
    if (match.text === "\\" && !context.explicit) return null;
    const typed = match.text.slice(1).toLowerCase();
    const seen = new Set<string>();
    const options: Completion[] = [];
    for (const entry of commands()) {
      const command = /\\[A-Za-z]+/.exec(entry.command)?.[0];
      if (!command || seen.has(command)) continue;
      if (!command.slice(1).toLowerCase().startsWith(typed)) continue;
      seen.add(command);
      const text = entry.insert ?? command;
      options.push({
        label: command,
        detail: entry.name,
        type: "function",
        apply: text.includes("{}") ? snippet(fieldTemplate(text)) : text,
      });
      if (options.length === maxCommandOptions) break;
    }
    return { from: match.from, options, validFor: /^\\[A-Za-z]*$/ };
  };
}

// Every "{}" becomes an empty field; other braces are escaped for the snippet parser.
function fieldTemplate(text: string): string {
  return text
    .split("{}")
    .map((part) => part.replace(/[{}]/g, (brace) => `\\${brace}`))
    .join("{${}}");
}

const insertLineBreak: Command = (view) => {
  view.dispatch(view.state.replaceSelection("\n"), { scrollIntoView: true, userEvent: "input" });
  return true;
};

const fieldHighlight = HighlightStyle.define([
  { tag: t.tagName, color: "var(--accent)" },
  { tag: [t.brace, t.operator, t.processingInstruction], color: "var(--mute)" },
  { tag: t.lineComment, color: "var(--mute)", fontStyle: "italic" },
]);

const fieldTheme = EditorView.theme({
  "&": { fontSize: "var(--text-sm)", backgroundColor: "transparent" },
  "&.cm-focused": { outline: "none" },
  ".cm-scroller": {
    fontFamily: "var(--font-text)",
    lineHeight: "1.55",
    maxHeight: "168px",
    overflowY: "auto",
  },
  ".cm-content": { padding: "6px 0" },
  ".cm-line": { padding: "0 8px" },
  ".cm-content, .cm-cursor": { caretColor: "var(--accent)" },
  ".cm-cursor, .cm-dropCursor": { borderLeft: "2px solid var(--accent)" },
  ".cm-placeholder": { color: "var(--mute)" },
  "&.cm-focused .cm-selectionBackground, .cm-selectionBackground, ::selection": {
    backgroundColor: "var(--accent-soft)",
  },
  ".cm-tooltip.cm-tooltip-autocomplete": {
    border: "1px solid var(--line)",
    borderRadius: "var(--radius)",
    backgroundColor: "var(--panel)",
    boxShadow: "var(--shadow-pop)",
  },
  ".cm-tooltip.cm-tooltip-autocomplete > ul": {
    maxHeight: "200px",
    fontFamily: "var(--font-text)",
    fontSize: "var(--text-xs)",
  },
  ".cm-tooltip.cm-tooltip-autocomplete > ul > li": { padding: "3px 8px" },
  ".cm-tooltip.cm-tooltip-autocomplete > ul > li[aria-selected]": {
    color: "var(--ink)",
    backgroundColor: "var(--accent-soft)",
  },
  ".cm-completionDetail": {
    marginLeft: "10px",
    fontFamily: "var(--font-ui)",
    color: "var(--mute)",
    fontStyle: "normal",
  },
});

export function createLatexField(options: LatexFieldOptions): LatexField {
  const multiline = options.multiline ?? false;
  const submit: Command = () => {
    options.onSubmit?.();
    return true;
  };
  const cancel: Command = () => {
    options.onCancel?.();
    return true;
  };
  const doc = options.doc ?? "";
  const extensions: Extension[] = [
    history(),
    latexSupport(),
    closeBrackets(),
    autocompletion({
      override: [commandSource(options.commands)],
      icons: false,
      activateOnTypingDelay: fieldDelay,
      closeOnBlur: true,
    }),
    Prec.high(
      keymap.of([
        { key: "Mod-Enter", run: submit },
        { key: "Enter", run: multiline ? insertLineBreak : submit },
        { key: "Shift-Enter", run: multiline ? submit : insertLineBreak },
        { key: "Escape", run: cancel },
      ]),
    ),
    keymap.of([...closeBracketsKeymap, ...completionKeymap, ...historyKeymap, ...baseKeymap]),
    EditorView.lineWrapping,
    syntaxHighlighting(fieldHighlight),
    fieldTheme,
    placeholder("Type LaTeX, such as \\frac{a}{b}"),
    EditorView.contentAttributes.of({
      spellcheck: "false",
      autocapitalize: "off",
      autocorrect: "off",
      "aria-label": options.label ?? "Equation source",
    }),
    EditorView.updateListener.of((update) => {
      if (update.docChanged) options.onChange?.(update.state.doc.toString());
    }),
  ];
  const view = new EditorView({
    parent: options.parent,
    state: EditorState.create({ doc, selection: EditorSelection.cursor(doc.length), extensions }),
  });
  return {
    view,
    value: () => view.state.doc.toString(),
    setValue(text) {
      if (text === view.state.doc.toString()) return;
      view.dispatch({
        changes: { from: 0, to: view.state.doc.length, insert: text },
        selection: EditorSelection.cursor(text.length),
      });
    },
    focus: () => view.focus(),
    destroy: () => view.destroy(),
  };
}
