// Parts of an environment node. Begin is always the first child and End, when present, the
// last; finding them by name would walk every child, and the document environment holds one
// child per paragraph of the whole file.
import type { SyntaxNode } from "@lezer/common";

export function environmentBegin(environment: SyntaxNode): SyntaxNode | null {
  const first = environment.firstChild;
  return first?.name === "Begin" ? first : null;
}

export function environmentEnd(environment: SyntaxNode): SyntaxNode | null {
  const last = environment.lastChild;
  return last?.name === "End" ? last : null;
}

// The EnvName node inside Begin's name group.
export function environmentNameNode(environment: SyntaxNode): SyntaxNode | null {
  return environmentBegin(environment)?.getChild("EnvNameGroup")?.getChild("EnvName") ?? null;
}
