// The two completion sources of a document editor: the language server's items while a command
// or brace argument is typed, and snippet triggers while a plain word is typed.
import { snippet, type Completion, type CompletionContext, type CompletionResult } from "@codemirror/autocomplete";
import { snippetTemplate, type Snippet } from "../snippets";

export interface ServerItem {
  label: string;
  insert: string;
  detail?: string;
  kind: string;
  range?: { start: { character: number } } | unknown;
}

export interface CaretPosition {
  line: number;
  character: number;
}

export type CompletionRequest = (position: CaretPosition, textBeforeCaret: string) => Promise<ServerItem[]>;

// A completion row that carries the kind label drawn at its right.
export interface KindedCompletion extends Completion {
  kind?: string;
}

const serverTrigger = /\\[a-zA-Z@]*$|\{[^{}\s]*$/;
const serverWord = /[\w@:*./-]*$/;
const serverValid = /^[\w@:*./-]*$/;

function rangeStart(item: ServerItem): number | null {
  const range = item.range as { start?: { character?: unknown } } | undefined;
  const character = range?.start?.character;
  return typeof character === "number" ? character : null;
}

export function languageServerSource(requestGetter: () => CompletionRequest | null) {
  return async (context: CompletionContext): Promise<CompletionResult | null> => {
    const request = requestGetter();
    if (!request) return null;
    const line = context.state.doc.lineAt(context.pos);
    const before = line.text.slice(0, context.pos - line.from);
    if (!context.explicit && !serverTrigger.test(before)) return null;
    const items = await request({ line: line.number - 1, character: before.length }, before);
    if (context.aborted || items.length === 0) return null;
    const ranged = items.find((item) => rangeStart(item) !== null);
    const from = ranged
      ? line.from + Math.min(rangeStart(ranged)!, before.length)
      : context.pos - (serverWord.exec(before)?.[0].length ?? 0);
    const options: KindedCompletion[] = items.map((item, index) => {
      const option: KindedCompletion = {
        label: item.label,
        apply: item.insert,
        kind: item.kind,
        boost: -index / items.length,
      };
      if (item.detail !== undefined) option.detail = item.detail;
      return option;
    });
    return { from, options, validFor: serverValid };
  };
}

const snippetWord = /[A-Za-z][\w-]*$/;

export function snippetSource(snippetsGetter: () => readonly Snippet[]) {
  return (context: CompletionContext): CompletionResult | null => {
    const line = context.state.doc.lineAt(context.pos);
    const before = line.text.slice(0, context.pos - line.from);
    const word = snippetWord.exec(before)?.[0];
    if (!word || (!context.explicit && word.length < 2)) return null;
    const previous = before.charAt(before.length - word.length - 1);
    if (previous !== "" && /[\\{/\w]/.test(previous)) return null;
    const typed = word.toLowerCase();
    const matches = snippetsGetter().filter(
      (entry) =>
        entry.trigger.toLowerCase().startsWith(typed) ||
        (context.explicit && entry.label.toLowerCase().includes(typed)),
    );
    if (matches.length === 0) return null;
    const options: KindedCompletion[] = matches.map((entry) => ({
      label: entry.trigger,
      detail: entry.label,
      kind: "snippet",
      boost: -1,
      apply: snippet(snippetTemplate(entry.body)),
    }));
    return { from: context.pos - word.length, options, validFor: /^[\w-]*$/ };
  };
}
