// Which transactions count as the user typing.
import { Transaction } from "@codemirror/state";

const typingKinds = [
  "input.type",
  "input.list",
  "input.markdown",
  "input.complete",
  "delete.backward",
  "delete.forward",
  "delete.block",
];

function ofKind(event: string, kind: string): boolean {
  return event === kind || event.startsWith(kind + ".");
}

export function isTypingTransaction(tr: Transaction): boolean {
  if (!tr.docChanged) return false;
  const event = tr.annotation(Transaction.userEvent);
  if (event === undefined) return false;
  if (event === "input") return true;
  if (ofKind(event, "input.type.compose")) return false;
  return typingKinds.some((kind) => ofKind(event, kind));
}
