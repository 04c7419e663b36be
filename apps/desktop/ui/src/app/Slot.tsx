import { useSyncExternalStore } from "react";
import type { FrameController } from "./FrameController";
import { subscribeViews, viewFor, type SlotName } from "./views";

let version = 0;
const bump = (listener: () => void) =>
  subscribeViews(() => {
    version += 1;
    listener();
  });

// Renders the view provided for `name`, or nothing.
export function Slot({ name, frame }: { name: SlotName; frame: FrameController }) {
  useSyncExternalStore(bump, () => version);
  const View = viewFor(name);
  return View ? <View frame={frame} /> : null;
}
