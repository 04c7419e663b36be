import type { Extension } from "@codemirror/state";
import { focusDimming } from "./view";

export { paragraphAround } from "./view";

export function focusDimmingExtension(): Extension {
  return focusDimming;
}
