import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BuildScheduler } from "./scheduler";

interface Pending {
  number: number;
  resolve: (value: string) => void;
  reject: (error: unknown) => void;
}

// A scheduler whose builds finish when the test says so; times are ms since the test began.
function harness(options: { delay?: number | (() => number); patience?: number } = {}) {
  const t0 = Date.now();
  const builds: Pending[] = [];
  const starts: number[] = [];
  const results: [string, boolean][] = [];
  const errors: unknown[] = [];
  const scheduler = new BuildScheduler<string>({
    delay: options.delay ?? 150,
    ...(options.patience === undefined ? {} : { patience: options.patience }),
    run: () =>
      new Promise<string>((resolve, reject) => {
        builds.push({ number: builds.length + 1, resolve, reject });
      }),
    onStart: () => starts.push(Date.now() - t0),
    onResult: (result, latest) => results.push([result, latest]),
    onError: (error) => errors.push(error),
  });
  const at = async (ms: number) => {
    await vi.advanceTimersByTimeAsync(t0 + ms - Date.now());
  };
  const finish = async (number: number, value = `build ${number}`) => {
    builds[number - 1]!.resolve(value);
    await vi.advanceTimersByTimeAsync(0);
  };
  const fail = async (number: number, error: unknown = `failure ${number}`) => {
    builds[number - 1]!.reject(error);
    await vi.advanceTimersByTimeAsync(0);
  };
  return { scheduler, starts, results, errors, at, finish, fail };
}

beforeEach(() => {
  vi.useFakeTimers({ now: 1_000_000 });
});
afterEach(() => {
  vi.useRealTimers();
});

describe("BuildScheduler timing", () => {
  it("starts the first request at once and the next one a delay after the first start", async () => {
    const h = harness();
    h.scheduler.schedule();
    expect(h.starts).toEqual([0]);
    await h.at(30);
    await h.finish(1);
    await h.at(50);
    h.scheduler.schedule();
    await h.at(149);
    expect(h.starts).toEqual([0]);
    await h.at(150);
    expect(h.starts).toEqual([0, 150]);
  });

  it.each<[string, number | null, number]>([
    ["when the running build answers", 400, 400],
    ["at the patience limit while it still runs", null, 1000],
  ])("starts a request made during a build %s", async (_name, answerAt, expected) => {
    const h = harness();
    h.scheduler.schedule();
    await h.at(50);
    h.scheduler.schedule();
    if (answerAt !== null) {
      await h.at(answerAt);
      await h.finish(1);
    }
    await h.at(2000);
    expect(h.starts).toEqual([0, expected]);
  });

  it("keeps one timer however often it is asked while the delay runs", async () => {
    const h = harness();
    h.scheduler.schedule();
    await h.finish(1);
    for (let ms = 10; ms < 150; ms += 10) {
      await h.at(ms);
      h.scheduler.schedule();
    }
    await h.at(1000);
    expect(h.starts).toEqual([0, 150]);
  });

  it("starts a second build a patience after the first while typing through a long build", async () => {
    const h = harness();
    h.scheduler.schedule();
    for (let ms = 100; ms <= 5000; ms += 100) {
      await h.at(ms);
      h.scheduler.schedule();
    }
    expect(h.starts.slice(0, 2)).toEqual([0, 1000]);
  });

  it.each<[string, number | undefined, number]>([
    ["the default patience", undefined, 1000],
    ["a patience of its own", 300, 300],
  ])("waits %s", async (_name, patience, expected) => {
    const h = harness(patience === undefined ? {} : { patience });
    h.scheduler.schedule();
    h.scheduler.schedule();
    await h.at(5000);
    expect(h.starts).toEqual([0, expected]);
  });

  it("starts at once after the end of a build with no delay", async () => {
    const h = harness({ delay: 0 });
    h.scheduler.schedule();
    await h.at(20);
    await h.finish(1);
    h.scheduler.schedule();
    expect(h.starts).toEqual([0, 20]);
  });

  it("asks a delay function anew each time it arms the delay", async () => {
    let delay = 150;
    const h = harness({ delay: () => delay });
    h.scheduler.schedule();
    await h.finish(1);
    delay = 600;
    h.scheduler.schedule();
    await h.at(599);
    expect(h.starts).toEqual([0]);
    await h.at(600);
    expect(h.starts).toEqual([0, 600]);
  });

  it("starts at once on now, whatever runs or waits", async () => {
    const h = harness();
    h.scheduler.schedule();
    h.scheduler.now();
    await h.finish(1);
    h.scheduler.schedule(); // arms the delay for 150
    await h.at(10);
    h.scheduler.now();
    await h.at(1000);
    // The timer armed before "now" was cleared by its start.
    expect(h.starts).toEqual([0, 0, 10]);
  });
});

describe("BuildScheduler results", () => {
  it("drops a result older than one already delivered and marks only the newest as latest", async () => {
    const h = harness();
    h.scheduler.now();
    h.scheduler.now();
    h.scheduler.now();
    await h.finish(1);
    await h.finish(3);
    await h.finish(2);
    expect(h.results).toEqual([
      ["build 1", false],
      ["build 3", true],
    ]);
  });

  it("reports only failures of the last started build", async () => {
    const h = harness();
    h.scheduler.now();
    h.scheduler.now();
    await h.fail(1);
    await h.fail(2);
    expect(h.errors).toEqual(["failure 2"]);
  });

  it("counts a build that throws before answering as a failure", async () => {
    const h = harness();
    const scheduler = new BuildScheduler<string>({
      delay: 150,
      run: () => {
        throw new Error("no main file");
      },
      onStart: () => undefined,
      onResult: () => undefined,
      onError: (error) => h.errors.push((error as Error).message),
    });
    scheduler.now();
    await vi.advanceTimersByTimeAsync(0);
    expect(h.errors).toEqual(["no main file"]);
  });

  it("delivers nothing and starts nothing after dispose", async () => {
    const h = harness();
    h.scheduler.schedule();
    h.scheduler.schedule();
    h.scheduler.dispose();
    await h.finish(1);
    h.scheduler.schedule();
    h.scheduler.now();
    await h.at(5000);
    expect(h.starts).toEqual([0]);
    expect(h.results).toEqual([]);
  });
});
