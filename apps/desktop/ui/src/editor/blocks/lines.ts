// The comment-stripped form of a source line and the parts of an environment, used throughout
// the block model.
import { lineBeforeComment } from "./scan";

export function stripLineComment(line: string): string {
  return lineBeforeComment(line).trim();
}

export interface EnvironmentParts {
  name: string;
  beginTo: number;
  end: { from: number; to: number; name: string } | null;
}

// The name, the end of `\begin{name}` and the closing `\end{...}` of an environment node,
// read from the text: cheaper than walking the node's children.
export function environmentParts(text: string, from: number, to: number): EnvironmentParts | null {
  const head = /\\begin\s*\{([^{}\n]*)\}/y;
  head.lastIndex = from;
  const open = head.exec(text);
  if (!open) return null;
  const beginTo = from + open[0].length;
  const tailFrom = Math.max(beginTo, to - 120);
  const close = /\\end\s*\{([^{}\n]*)\}$/.exec(text.slice(tailFrom, to));
  const end = close ? { from: tailFrom + close.index, to, name: close[1]!.trim() } : null;
  return { name: open[1]!.trim(), beginTo, end };
}
