import type { Extension } from "@codemirror/state";
import { algorithmKeywordMarks, mathEnvironmentMarks } from "./view";

export { mathEnvironmentNames, algorithmKeywords } from "./config";
export { mathEnvironmentRanges, algorithmKeywordRanges } from "./view";

export function sourceMarks(): Extension {
  return [mathEnvironmentMarks, algorithmKeywordMarks];
}
