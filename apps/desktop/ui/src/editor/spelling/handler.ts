// The spell worker's message handling: builds the checker on "init" and answers checks and
// suggestions in the order they arrive; later messages wait for the dictionary.
import { createChecker, type SpellChecker } from "./checker";
import { loadDictionary, type DictionaryFiles } from "./dictionaries";
import type { FromWorker, ToWorker } from "./protocol";

export function spellWorkerHandler(
  post: (message: FromWorker) => void,
  load: (language: ToWorker & { type: "init" }) => Promise<DictionaryFiles> = (m) => loadDictionary(m.language),
): (message: ToWorker) => Promise<void> {
  let ready: Promise<SpellChecker | null> | null = null;
  let queue: Promise<unknown> = Promise.resolve();

  async function handle(message: ToWorker): Promise<void> {
    if (message.type === "init") {
      ready = load(message).then(
        ({ aff, dic }) => {
          const checker = createChecker(aff, dic, message.personal);
          post({ type: "ready" });
          return checker;
        },
        (error: unknown) => {
          post({ type: "failed", message: error instanceof Error ? error.message : String(error) });
          return null;
        },
      );
      await ready;
      return;
    }
    const checker = ready ? await ready : null;
    // Without a dictionary requests stay unanswered, as the client expects.
    if (!checker) return;
    if (message.type === "check") post({ type: "result", id: message.id, words: checker.check(message.words) });
    else if (message.type === "suggest") post({ type: "result", id: message.id, words: checker.suggest(message.word) });
    else if (message.type === "add") checker.add(message.word);
  }

  return (message) => {
    const next = queue.then(() => handle(message));
    queue = next.catch(() => undefined);
    return next;
  };
}
