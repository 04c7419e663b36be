// The comment-stripped form of a source line, used throughout the block model.
import { lineBeforeComment } from "./scan";

export function stripLineComment(line: string): string {
  return lineBeforeComment(line).trim();
}
