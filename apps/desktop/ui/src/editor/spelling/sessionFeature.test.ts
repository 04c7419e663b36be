import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ProjectSession } from "../../session/ProjectSession";
import { DIR, FakeDisk } from "../../session/testing";
import { SettingsStore } from "../../settings/store";
import type { WorkerLike } from "./client";
import type { ToWorker } from "./protocol";
import { spellingOf } from "./sessionFeature";
// The editor's features, spelling among them, as the program provides them.
import "../mount";

// Workers that only record what they are told.
const workers: { sent: ToWorker[]; terminated: boolean }[] = [];
vi.stubGlobal(
  "Worker",
  class implements WorkerLike {
    onmessage = null;
    record = { sent: [] as ToWorker[], terminated: false };
    constructor() {
      workers.push(this.record);
    }
    postMessage(message: ToWorker) {
      this.record.sent.push(message);
    }
    terminate() {
      this.record.terminated = true;
    }
  },
);

beforeEach(() => {
  workers.length = 0;
  localStorage.clear();
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

async function open(main: string) {
  const settings = new SettingsStore();
  settings.update("buildWhileTyping", false);
  const session = await ProjectSession.open(new FakeDisk({ "main.tex": main, "b.tex": "x" }), DIR, { settings });
  return { session, settings };
}

const init = (index: number) => workers[index]?.sent[0];

describe("the project's spelling", () => {
  it("starts a worker for the root's language with the personal words once the root is read", async () => {
    localStorage.setItem("spell-personal", JSON.stringify(["mywrd"]));
    const { session } = await open("\\usepackage[british]{babel}");
    expect(spellingOf(session)).not.toBeNull();
    expect(init(0)).toEqual({ type: "init", language: "en-GB", personal: ["mywrd"] });
    session.dispose();
    expect(workers[0]!.terminated).toBe(true);
  });

  it("follows the root's language options after an edit, and the settings", async () => {
    const { session, settings } = await open("\\documentclass{article}");
    expect(init(0)).toMatchObject({ language: "en-US" });
    session.edit("main.tex", "\\usepackage[ngerman]{babel}");
    await vi.advanceTimersByTimeAsync(1000);
    expect([workers[0]!.terminated, spellingOf(session)]).toEqual([true, null]);
    settings.update("spellLanguage", "en-GB");
    expect(init(1)).toMatchObject({ language: "en-GB" });
    settings.update("spellcheck", false);
    expect([workers[1]!.terminated, spellingOf(session), workers.length]).toEqual([true, null, 2]);
    session.dispose();
  });
});
