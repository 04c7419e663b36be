// Turns the build's problems (line, text to underline, suggested replacement) into editor
// diagnostics over the document.
import type { Diagnostic } from "@codemirror/lint";
import type { Text } from "@codemirror/state";
import type { EditorDiagnostic } from "./types";

export function mapDiagnostics(doc: Text, list: readonly EditorDiagnostic[]): Diagnostic[] {
  return list.map((item) => {
    const number = Math.min(Math.max(Math.trunc(item.line) || 1, 1), doc.lines);
    const line = doc.line(number);
    const needle = item.replace ? item.replace.from : item.focus;
    const at = needle ? line.text.indexOf(needle) : -1;
    let from: number;
    let to: number;
    if (needle && at >= 0) {
      from = line.from + at;
      to = from + needle.length;
    } else {
      from = line.from + (line.text.length - line.text.trimStart().length);
      to = Math.max(from, line.to);
    }
    const diagnostic: Diagnostic = {
      from,
      to,
      severity: item.severity,
      message: item.hint ? `${item.message} ${item.hint}` : item.message,
    };
    const replace = item.replace;
    if (replace) {
      diagnostic.actions = [
        {
          name: `Replace with ${replace.to}`,
          apply(view, start, end) {
            // The text may have changed since the build; replace only what it reported.
            if (view.state.doc.sliceString(start, end) !== replace.from) return;
            view.dispatch({ changes: { from: start, to: end, insert: replace.to } });
          },
        },
      ];
    }
    return diagnostic;
  });
}
