// The spell worker's entry: every message goes to the handler, every answer back to the page.
import { spellWorkerHandler } from "./handler";
import type { ToWorker } from "./protocol";

declare const self: DedicatedWorkerGlobalScope;
const handle = spellWorkerHandler((message) => self.postMessage(message));
self.onmessage = (event: MessageEvent<ToWorker>) => void handle(event.data);
