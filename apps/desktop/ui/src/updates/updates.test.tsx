import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { SettingsStore } from "../settings/store";
import { failureMessage, type UpdateStage } from "./messages";
import { summarizeNotes } from "./notes";
import type { DownloadEvent, UpdateHandle, UpdateService } from "./service";
import { CHECK_EVERY_MS, DAY_MS, FIRST_CHECK_MS, UpdateChecker, type UpdateView } from "./UpdateChecker";
import { CURRENT_TIMEOUT_MS, UpdatePrompt } from "./UpdatePrompt";

const HOUR = 3_600_000;
const NOW = 1_800_000_000_000;

interface FakeHandle extends UpdateHandle {
  downloads: number;
  installs: number;
  closed: boolean;
}

function fakeHandle(events: DownloadEvent[] = [], overrides: Partial<UpdateHandle> = {}): FakeHandle {
  const handle: FakeHandle = {
    version: "9.9.9",
    currentVersion: "0.5.1",
    date: null,
    body: "- Faster builds\n- Fewer crashes",
    downloads: 0,
    installs: 0,
    closed: false,
    async download(onEvent) {
      handle.downloads += 1;
      for (const event of events) onEvent(event);
    },
    async install() {
      handle.installs += 1;
    },
    async close() {
      handle.closed = true;
    },
    ...overrides,
  };
  return handle;
}

function setup(options: { answers?: (() => Promise<UpdateHandle | null>)[]; mayClose?: boolean; enabled?: boolean } = {}) {
  const answers = [...(options.answers ?? [])];
  const service: UpdateService & { checks: number; restarts: number } = {
    checks: 0,
    restarts: 0,
    available: async () => options.enabled ?? true,
    check: vi.fn(async () => {
      service.checks += 1;
      const next = answers.shift();
      return next ? next() : null;
    }),
    restart: async () => {
      service.restarts += 1;
    },
  };
  const settings = new SettingsStore();
  const mayClose = vi.fn(async () => options.mayClose ?? true);
  let now = NOW;
  const checker = new UpdateChecker({ service, settings, mayClose, appVersion: async () => "0.5.1", now: () => now });
  return { checker, service, settings, mayClose, setNow: (value: number) => (now = value) };
}

beforeEach(() => localStorage.clear());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("UpdateChecker", () => {
  it.each([
    ["never checked", null, true, true],
    ["checked 23 hours ago", NOW - 23 * HOUR, true, false],
    ["checked 24 hours ago", NOW - 24 * HOUR, true, true],
    ["checked in the future", NOW + HOUR, true, true],
    ["due, with automatic checks off", null, false, false],
  ])("a silent check when %s: %s", async (_what, checkedAt, setting, runs) => {
    const { checker, service, settings } = setup();
    settings.update("updatesCheckedAt", checkedAt);
    settings.update("checkForUpdates", setting);
    await checker.start();
    await checker.checkIfDue(NOW);
    expect(service.checks).toBe(runs ? 1 : 0);
    if (runs) expect(settings.current.updatesCheckedAt).toBe(NOW);
  });

  it("checks nothing while updates are off", async () => {
    const { checker, service } = setup({ enabled: false });
    await checker.start();
    await checker.checkIfDue(NOW);
    await checker.checkNow();
    expect(checker.enabled).toBe(false);
    expect(service.checks).toBe(0);
  });

  it("checks first 15 seconds after launch, then every hour", async () => {
    vi.useFakeTimers();
    const { checker, service, settings } = setup();
    await checker.launch();
    await vi.advanceTimersByTimeAsync(FIRST_CHECK_MS - 1);
    expect(service.checks).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(service.checks).toBe(1);
    // The next hourly check is due only once a day has passed since the last one.
    settings.update("updatesCheckedAt", null);
    await vi.advanceTimersByTimeAsync(CHECK_EVERY_MS);
    expect(service.checks).toBe(2);
    checker.stop();
  });

  it.each([
    ["a silent check that fails", false, () => Promise.reject("error sending request: connection refused"), null],
    ["a silent check without an update", false, async () => null, null],
    ["a user's check without an update", true, async () => null, { kind: "current", version: "0.5.1" }],
    [
      "a user's check that fails",
      true,
      () => Promise.reject("error sending request: connection refused"),
      {
        kind: "failed",
        stage: "check",
        message: "Vask couldn't reach the update server. Check your internet connection and try again.",
      },
    ],
  ])("%s", async (_what, manual, answer, view) => {
    const { checker } = setup({ answers: [answer as () => Promise<UpdateHandle | null>] });
    await checker.start();
    if (manual) await checker.checkNow();
    else await checker.checkIfDue(NOW);
    expect(checker.view).toEqual(view);
  });

  it("offers an update with its notes summarised", async () => {
    const { checker } = setup({ answers: [async () => fakeHandle()] });
    await checker.start();
    await checker.checkIfDue(NOW);
    expect(checker.view).toEqual({
      kind: "available",
      version: "9.9.9",
      current: "0.5.1",
      notes: { lines: ["Faster builds", "Fewer crashes"], more: 0 },
    });
    expect(checker.manual).toBe(false);
  });

  it("drops the answer of a check dismissed while it ran", async () => {
    let answer: (handle: UpdateHandle | null) => void = () => {};
    const { checker } = setup({ answers: [() => new Promise((resolve) => (answer = resolve))] });
    await checker.start();
    const running = checker.checkNow();
    expect(checker.view).toEqual({ kind: "checking" });
    checker.dismiss();
    answer(fakeHandle());
    await running;
    expect(checker.view).toBeNull();
  });

  it("closes a kept update that a newer check replaced", async () => {
    const first = fakeHandle();
    const { checker } = setup({ answers: [async () => first, async () => fakeHandle()] });
    await checker.start();
    await checker.checkNow();
    checker.dismiss();
    await checker.checkNow();
    expect(first.closed).toBe(true);
  });

  it("keeps the download when unsaved work stays, and Restart installs without downloading again", async () => {
    const handle = fakeHandle([{ event: "Started", data: { contentLength: 10 } }, { event: "Progress", data: { chunkLength: 10 } }]);
    const { checker, service, mayClose } = setup({ answers: [async () => handle], mayClose: false });
    await checker.start();
    await checker.checkNow();
    await checker.install();
    expect(checker.view).toEqual({ kind: "restart", version: "9.9.9" });
    expect(service.restarts).toBe(0);
    mayClose.mockResolvedValue(true);
    await checker.install();
    expect(handle.downloads).toBe(1);
    expect(handle.installs).toBe(1);
    expect(service.restarts).toBe(1);
  });

  it("shows the download's progress as its messages arrive", async () => {
    const seen: UpdateView[] = [];
    const handle = fakeHandle([
      { event: "Started", data: { contentLength: 3_000_000 } },
      { event: "Progress", data: { chunkLength: 1_000_000 } },
      { event: "Progress", data: { chunkLength: 2_000_000 } },
      { event: "Finished" },
    ]);
    const { checker } = setup({ answers: [async () => handle] });
    await checker.start();
    await checker.checkNow();
    checker.subscribe(() => checker.view && seen.push(checker.view));
    await checker.install();
    const downloading = seen.filter((view) => view.kind === "downloading");
    expect(downloading.map((view) => view.kind === "downloading" && [view.received, view.total])).toEqual([
      [0, null],
      [0, 3_000_000],
      [1_000_000, 3_000_000],
      [3_000_000, 3_000_000],
    ]);
    expect(seen.at(-1)).toEqual({ kind: "installing", version: "9.9.9" });
  });

  it.each([
    ["download", "error decoding response body: transfer closed with 5 bytes remaining", "The download stopped before it finished. Try again."],
    ["download", "The update's signature doesn't match the downloaded file.", "The download didn't pass Vask's signature check, so nothing was installed."],
    ["install", "/opt/vask/vask: Permission denied (os error 13)", "Vask doesn't have permission to replace itself. Move Vask to your Applications folder and try again."],
  ])("a failed %s shows its stage and message, and Try again runs that step again", async (stage, error, message) => {
    const failing = vi.fn(() => Promise.reject(error));
    const handle = fakeHandle([], { [stage]: failing });
    const { checker, service } = setup({ answers: [async () => handle] });
    await checker.start();
    await checker.checkNow();
    await checker.install();
    expect(checker.view).toEqual({ kind: "failed", stage, message });
    expect(service.restarts).toBe(0);
    await checker.retry();
    expect(service.checks).toBe(1);
    expect(failing).toHaveBeenCalledTimes(2);
  });

  it("ignores a dismissal while downloading", async () => {
    let finish: () => void = () => {};
    const handle = fakeHandle([], { download: () => new Promise<void>((resolve) => (finish = resolve)) });
    const { checker } = setup({ answers: [async () => handle] });
    await checker.start();
    await checker.checkNow();
    const installing = checker.install();
    checker.dismiss();
    expect(checker.view?.kind).toBe("downloading");
    finish();
    await installing;
  });
});

describe("failureMessage", () => {
  it.each<[UpdateStage, string, string]>([
    ["check", "signature check failed: timed out", "The download didn't pass Vask's signature check, so nothing was installed."],
    ["download", "Invalid PUBKEY", "The download didn't pass Vask's signature check, so nothing was installed."],
    ["check", "TLS handshake: certificate expired", "Vask couldn't reach the update server. Check your internet connection and try again."],
    ["install", "operation timed out", "Vask couldn't reach the update server. Check your internet connection and try again."],
    ["check", "the update server answered 500", "The update server sent an answer Vask couldn't read. Try again later."],
    ["check", "permission denied", "The update server sent an answer Vask couldn't read. Try again later."],
    ["download", "permission denied", "The download stopped before it finished. Try again."],
    ["install", "Read-only file system (os error 30)", "Vask doesn't have permission to replace itself. Move Vask to your Applications folder and try again."],
    ["install", "The update package holds an entry that can't be installed: ../x", "Vask couldn't replace its files. Your current version still works. Try again later."],
  ])("at stage %s, %s", (stage, error, message) => {
    expect(failureMessage(stage, error)).toBe(message);
  });
});

describe("summarizeNotes", () => {
  it.each([
    ["headings and rules go", "## 9.9.9\n---\n===\n- One", { lines: ["One"], more: 0 }],
    ["list markers go", "* one\n+ two\n3. three\n4) four", { lines: ["one", "two", "three"], more: 1 }],
    ["links and images keep their text", "See [the guide](https://x.org) and ![logo](a.png)", { lines: ["See the guide and logo"], more: 0 }],
    ["emphasis and code marks go", "**Bold** and __strong__ with `code`", { lines: ["Bold and strong with code"], more: 0 }],
    ["single marks around words go", "a *faster* build, _much_.", { lines: ["a faster build, much."], more: 0 }],
    ["a mark inside a word stays", "snake_case_name", { lines: ["snake_case_name"], more: 0 }],
    ["numbers stay whole", "1.5 times faster", { lines: ["1.5 times faster"], more: 0 }],
    ["blank lines go", "\n  \n- a\n\n", { lines: ["a"], more: 0 }],
    ["the rest is counted", "a\nb\nc\nd\ne", { lines: ["a", "b", "c"], more: 2 }],
  ])("%s", (_what, notes, summary) => {
    expect(summarizeNotes(notes)).toEqual(summary);
  });
});

describe("UpdatePrompt", () => {
  const props = { faded: false, onInstall: () => {}, onRetry: () => {}, onDismiss: () => {} };

  it("leaves after 6 seconds when up to date, unless the pointer rests on it", () => {
    vi.useFakeTimers();
    const onDismiss = vi.fn();
    render(<UpdatePrompt {...props} view={{ kind: "current", version: "0.5.1" }} onDismiss={onDismiss} />);
    expect(screen.getByText("You're up to date")).toBeTruthy();
    expect(screen.getByText("Vask 0.5.1 is the latest version.")).toBeTruthy();
    const prompt = screen.getByRole("group", { name: "Software update" });
    fireEvent.pointerEnter(prompt);
    act(() => vi.advanceTimersByTime(CURRENT_TIMEOUT_MS * 2));
    expect(onDismiss).not.toHaveBeenCalled();
    fireEvent.pointerLeave(prompt);
    act(() => vi.advanceTimersByTime(CURRENT_TIMEOUT_MS - 1));
    expect(onDismiss).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(onDismiss).toHaveBeenCalledWith(false);
  });

  it("stays when it has something to ask", () => {
    vi.useFakeTimers();
    const onDismiss = vi.fn();
    render(<UpdatePrompt {...props} view={{ kind: "restart", version: "9.9.9" }} onDismiss={onDismiss} />);
    act(() => vi.advanceTimersByTime(CURRENT_TIMEOUT_MS * 2));
    expect(onDismiss).not.toHaveBeenCalled();
    expect(screen.getByText("Vask 9.9.9 is ready")).toBeTruthy();
    expect(screen.getByText("Restart Vask to finish the update.")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Restart" })).toBeTruthy();
  });

  it.each([
    ["with a length", 1_234_567, 3_000_000, "1.2 of 3.0 MB", "41"],
    ["past its length", 3_100_000, 3_000_000, "3.0 of 3.0 MB", "100"],
    ["without a length", 1_234_567, null, "1.2 MB", null],
  ])("shows the download's progress %s", (_what, received, total, text, value) => {
    render(<UpdatePrompt {...props} view={{ kind: "downloading", version: "9.9.9", received, total }} />);
    expect(screen.getByText("Downloading Vask 9.9.9...")).toBeTruthy();
    expect(screen.getByText(text)).toBeTruthy();
    expect(screen.getByRole("progressbar", { name: "Update download" }).getAttribute("aria-valuenow")).toBe(value);
    expect(screen.queryByRole("button", { name: "Dismiss" })).toBeNull();
  });

  it("shows the notes as text, with how many more changes there are", () => {
    const onInstall = vi.fn();
    const notes = { lines: ["<img src=x onerror=alert(1)>", "Two"], more: 1 };
    render(<UpdatePrompt {...props} onInstall={onInstall} view={{ kind: "available", version: "9.9.9", current: "0.5.1", notes }} />);
    expect(screen.getByText("Vask 9.9.9 is available")).toBeTruthy();
    expect(screen.getByText("You have 0.5.1.")).toBeTruthy();
    expect(screen.getByText("What's new")).toBeTruthy();
    expect(screen.getByText("<img src=x onerror=alert(1)>")).toBeTruthy();
    expect(document.querySelector(".update-prompt img")).toBeNull();
    expect(screen.getByText("And 1 more change.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Install and restart" }));
    expect(onInstall).toHaveBeenCalled();
  });

  it("titles a failure by its stage and offers to try again", () => {
    const onRetry = vi.fn();
    render(<UpdatePrompt {...props} onRetry={onRetry} view={{ kind: "failed", stage: "download", message: "The download stopped before it finished. Try again." }} />);
    expect(screen.getByText("Couldn't download the update")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(onRetry).toHaveBeenCalled();
  });
});

it("a day is 86,400,000 ms", () => expect(DAY_MS).toBe(86_400_000));
