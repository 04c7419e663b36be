// The page's handle on one spell worker. Requests before the worker is ready wait in its
// queue; answers are matched by id, and disposing answers every open request with nothing.
import type { SpellLanguage } from "./language";
import type { FromWorker, ToWorker } from "./protocol";

export interface WorkerLike {
  postMessage(message: ToWorker): void;
  terminate(): void;
  onmessage: ((event: MessageEvent<FromWorker>) => void) | null;
}

export interface SpellWorkerClient {
  readonly language: SpellLanguage;
  check(words: readonly string[]): Promise<Set<string>>;
  suggest(word: string): Promise<string[]>;
  add(word: string): void;
  dispose(): void;
}

function startWorker(): WorkerLike {
  return new Worker(new URL("./worker.ts", import.meta.url), { type: "module" }) as unknown as WorkerLike;
}

export function createSpellWorkerClient(
  language: SpellLanguage,
  personal: readonly string[],
  start: () => WorkerLike = startWorker,
): SpellWorkerClient {
  const worker = start();
  const waiting = new Map<number, (words: string[]) => void>();
  let nextId = 1;
  let disposed = false;
  worker.onmessage = (event) => {
    const message = event.data;
    if (message.type !== "result") return;
    const resolve = waiting.get(message.id);
    if (!resolve) return;
    waiting.delete(message.id);
    resolve(message.words);
  };
  worker.postMessage({ type: "init", language, personal: [...personal] });

  function request(message: (id: number) => ToWorker): Promise<string[]> {
    if (disposed) return Promise.resolve([]);
    const id = nextId++;
    return new Promise((resolve) => {
      waiting.set(id, resolve);
      worker.postMessage(message(id));
    });
  }

  return {
    language,
    check: (words) => request((id) => ({ type: "check", id, words: [...words] })).then((list) => new Set(list)),
    suggest: (word) => request((id) => ({ type: "suggest", id, word })),
    add(word) {
      if (!disposed) worker.postMessage({ type: "add", word });
    },
    dispose() {
      if (disposed) return;
      disposed = true;
      worker.terminate();
      for (const resolve of waiting.values()) resolve([]);
      waiting.clear();
    },
  };
}
