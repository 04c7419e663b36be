// A stand-in for the native shell in unit tests: commands answer through handlers the test
// sets, and the test pushes events as the native side would.
import type { ShellEvent, VaskShell } from "./shell";

type Handler = (args: unknown, options?: { headers?: Record<string, string> }) => unknown;

interface Subscription {
  handler: (event: ShellEvent) => void;
  target: string | null;
}

export interface FakeShell extends VaskShell {
  calls: { name: string; args: unknown; headers?: Record<string, string> }[];
  emitted: { event: string; payload: unknown; label?: string }[];
  handle(name: string, handler: Handler): void;
  // Delivers an event as the native side does; `target` is the label it was sent to.
  push(event: string, payload: unknown, target?: string | null): void;
  listenerCount(event: string): number;
}

export function installFakeShell(label = "main"): FakeShell {
  const handlers = new Map<string, Handler>();
  const subscriptions = new Map<string, Set<Subscription>>();
  let nextEventId = 1;
  const fake: FakeShell = {
    label,
    calls: [],
    emitted: [],
    handle(name, handler) {
      handlers.set(name, handler);
    },
    async invoke(name, args, options) {
      fake.calls.push({ name, args, headers: options?.headers });
      const handler = handlers.get(name);
      if (!handler) throw `Command ${name} not found`;
      return handler(args, options);
    },
    listen(event, handler, options) {
      const entry: Subscription = { handler, target: options?.target ?? null };
      let set = subscriptions.get(event);
      if (!set) subscriptions.set(event, (set = new Set()));
      set.add(entry);
      return Promise.resolve(() => void set.delete(entry));
    },
    async emit(event, payload) {
      fake.emitted.push({ event, payload });
      fake.push(event, payload ?? null, null);
    },
    async emitTo(target, event, payload) {
      fake.emitted.push({ event, payload, label: target });
      if (target === label) fake.push(event, payload ?? null, target);
    },
    push(event, payload, target = null) {
      for (const entry of [...(subscriptions.get(event) ?? [])]) {
        if (entry.target && entry.target !== target) continue;
        entry.handler({ event, id: nextEventId++, payload });
      }
    },
    listenerCount(event) {
      return subscriptions.get(event)?.size ?? 0;
    },
  };
  Object.defineProperty(window, "__VASK_SHELL__", { value: fake, configurable: true, writable: true });
  return fake;
}
