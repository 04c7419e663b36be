// Probe only (the page opened with ?probe): each state field's create and update timed, named
// by the code that defines it. Imported first, so that it sees the fields as they are defined.
import { StateField, type StateFieldSpec } from "@codemirror/state";

export const fieldTimes = new Map<string, { create: number; update: number; creates: number }>();

if (location.search.includes("probe")) {
  const define = StateField.define;
  StateField.define = function <Value>(config: StateFieldSpec<Value>) {
    const name = (new Error().stack ?? "").split("\n")[1]?.trim().replace(/@.*\//, "@") ?? "?";
    const entry = fieldTimes.get(name) ?? { create: 0, update: 0, creates: 0 };
    fieldTimes.set(name, entry);
    return define.call(StateField, {
      ...config,
      create(state) {
        const begin = performance.now();
        try {
          return config.create(state);
        } finally {
          entry.create += performance.now() - begin;
          entry.creates++;
        }
      },
      update(value, tr) {
        const begin = performance.now();
        try {
          return config.update(value, tr);
        } finally {
          entry.update += performance.now() - begin;
        }
      },
    }) as StateField<Value>;
  } as typeof define;
}
