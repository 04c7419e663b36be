import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeShell } from "../bridge/testing";
import { applyChangePlan, planDiskChanges, splitGoneFiles, type ChangePlan, type ProjectChange } from "./plan";
import { ChangeQueue } from "./queue";
import { watchProject } from "./watch";
import { saveFailureDetail } from "./banners";
import { waitLimit } from "../testing/wait";

const change = (kind: ProjectChange["kind"], path: string, from: string | null = null, folder = false): ProjectChange => ({ kind, path, from, folder });

describe("planDiskChanges", () => {
  const open = ["main.tex", "chapters/intro.tex", "refs.bib"];
  it.each<[string, ProjectChange[], Partial<ChangePlan>]>([
    ["an edit of an open file reloads it", [change("modified", "main.tex")], { reload: ["main.tex"], texts: [], structure: false, build: true, references: false }],
    ["an edit of a closed .tex file reads its text", [change("modified", "other.tex")], { reload: [], texts: ["other.tex"] }],
    ["an edit of a closed .ltx file reads its text", [change("created", "x.LTX")], { texts: ["x.LTX"], structure: true, references: true }],
    ["the root's PDF alone schedules no build", [change("modified", "main.pdf")], { build: false, reload: [], texts: [] }],
    ["an edit inside research schedules no build", [change("modified", "research/cards/a.json")], { build: false }],
    ["the research folder itself schedules no build", [change("created", "research", null, true)], { build: false }],
    ["removing an open file may take it away", [change("removed", "chapters/intro.tex")], { gone: ["chapters/intro.tex"], reload: [], structure: true, references: true }],
    ["removing a folder takes every open file under it", [change("removed", "chapters", null, true)], { gone: ["chapters/intro.tex"], bibliography: true }],
    ["a removal after an edit drops the reload", [change("modified", "main.tex"), change("removed", "main.tex")], { reload: [], gone: ["main.tex"] }],
    ["a file created again after its removal is compared, not gone", [change("removed", "main.tex"), change("created", "main.tex")], { reload: ["main.tex"], gone: [] }],
    ["a removed closed file leaves the texts", [change("modified", "other.tex"), change("removed", "other.tex")], { texts: [] }],
    ["renaming a bibliography sets bibliography, references and structure", [change("renamed", "sources.bib", "refs.bib")], {
      moves: [{ from: "refs.bib", to: "sources.bib" }], reload: ["sources.bib"], bibliography: true, references: true, structure: true,
    }],
    ["a folder rename moves the buffers below it and compares them", [change("renamed", "parts", "chapters", true)], {
      moves: [{ from: "chapters/intro.tex", to: "parts/intro.tex" }], reload: [], gone: [],
    }],
    ["a rename without an old path is a touch", [change("renamed", "main.tex")], { moves: [], reload: ["main.tex"] }],
    ["a rename of a gone file carries it to its new place", [change("removed", "main.tex"), change("renamed", "new.tex", "main.tex")], {
      moves: [{ from: "main.tex", to: "new.tex" }], gone: [], reload: ["new.tex"],
    }],
    ["a folder creation touches nothing", [change("created", "figures", null, true)], { reload: [], texts: [], structure: true, build: true }],
  ])("%s", (_name, changes, expected) => {
    expect(planDiskChanges(changes, open, "main.tex")).toMatchObject(expected);
  });

  it("sets status only when something changed", () => {
    expect(planDiskChanges([], open, "main.tex").status).toBe(false);
    expect(planDiskChanges([change("modified", "x.txt")], open, "main.tex").status).toBe(true);
  });

  it("follows a folder rename and then compares the moved buffer when its file changes", () => {
    const plan = planDiskChanges([change("renamed", "parts", "chapters", true), change("modified", "parts/intro.tex")], open, "main.tex");
    expect(plan.moves).toEqual([{ from: "chapters/intro.tex", to: "parts/intro.tex" }]);
    expect(plan.reload).toEqual(["parts/intro.tex"]);
  });
});

describe("applyChangePlan", () => {
  it("runs the steps in order and applies only what was reloaded", async () => {
    const order: string[] = [];
    const plan: ChangePlan = {
      moves: [{ from: "a.tex", to: "b.tex" }], reload: ["b.tex", "c.tex"], gone: ["d.tex"], texts: ["e.tex"],
      structure: true, bibliography: true, references: true, build: true, status: true,
    };
    await applyChangePlan(plan, {
      move: (from, to) => order.push(`move ${from} ${to}`),
      gone: async (paths) => void order.push(`gone ${paths}`),
      refreshFiles: async () => void order.push("files"),
      reload: async (paths) => {
        order.push(`reload ${paths}`);
        return ["c.tex"];
      },
      apply: (path) => order.push(`apply ${path}`),
      readTexts: async (paths) => void order.push(`texts ${paths}`),
      reloadBibliography: () => order.push("bib"),
      refreshReferences: () => order.push("refs"),
      scheduleBuild: () => order.push("build"),
      refreshStatus: () => order.push("status"),
    });
    expect(order).toEqual(["move a.tex b.tex", "gone d.tex", "files", "reload b.tex,c.tex", "apply c.tex", "texts e.tex", "bib", "refs", "build", "status"]);
  });
});

describe("splitGoneFiles", () => {
  it.each<[string, string | null, string[], { banner: string[]; drop: string[] }]>([
    ["a clean inactive file is forgotten", "main.tex", [], { banner: [], drop: ["b.tex"] }],
    ["a dirty file keeps a banner", "main.tex", ["b.tex"], { banner: ["b.tex"], drop: [] }],
    ["the active file keeps a banner", "b.tex", [], { banner: ["b.tex"], drop: [] }],
  ])("%s", (_name, active, dirty, expected) => {
    expect(splitGoneFiles(["b.tex"], active, (path) => dirty.includes(path))).toEqual(expected);
  });
});

describe("ChangeQueue", () => {
  afterEach(() => vi.useRealTimers());

  it("waits while held and then runs everything that arrived as one batch", async () => {
    vi.useFakeTimers();
    let held = true;
    const batches: [string[], boolean][] = [];
    const queue = new ChangeQueue({ held: () => held, run: async (changes, repository) => void batches.push([changes.map((c) => c.path), repository]) });
    queue.push({ changes: [change("renamed", "b.tex", "a.tex")], repository: false });
    await vi.advanceTimersByTimeAsync(300);
    queue.push({ changes: [change("modified", "c.tex")], repository: true });
    await vi.advanceTimersByTimeAsync(900);
    expect(batches).toEqual([]);
    held = false;
    await vi.advanceTimersByTimeAsync(300);
    expect(batches).toEqual([[["b.tex", "c.tex"], true]]);
  });

  it("runs one batch at a time and queues what arrives meanwhile as the next", async () => {
    let finish: () => void = () => {};
    const batches: string[][] = [];
    const queue = new ChangeQueue({
      held: () => false,
      run: (changes) => {
        batches.push(changes.map((c) => c.path));
        return new Promise<void>((resolve) => (finish = resolve));
      },
    });
    queue.push({ changes: [change("modified", "a.tex")], repository: false });
    queue.push({ changes: [change("modified", "b.tex")], repository: false });
    queue.push({ changes: [change("modified", "c.tex")], repository: false });
    expect(batches).toEqual([["a.tex"]]);
    finish();
    await vi.waitFor(() => expect(batches).toEqual([["a.tex"], ["b.tex", "c.tex"]]), waitLimit);
  });

  it("goes on after a failed batch", async () => {
    const batches: string[][] = [];
    const queue = new ChangeQueue({
      held: () => false,
      run: async (changes) => {
        batches.push(changes.map((c) => c.path));
        throw new Error("read failed");
      },
    });
    queue.push({ changes: [change("modified", "a.tex")], repository: false });
    await Promise.resolve();
    await vi.waitFor(() => expect(batches.length).toBe(1), waitLimit);
    queue.push({ changes: [change("modified", "b.tex")], repository: false });
    await vi.waitFor(() => expect(batches).toEqual([["a.tex"], ["b.tex"]]), waitLimit);
  });

  it("drops what is pending when disposed and ignores later events", async () => {
    vi.useFakeTimers();
    const run = vi.fn(async () => {});
    const queue = new ChangeQueue({ held: () => true, run });
    queue.push({ changes: [change("modified", "a.tex")], repository: false });
    queue.dispose();
    queue.push({ changes: [change("modified", "b.tex")], repository: false });
    await vi.advanceTimersByTimeAsync(2000);
    expect(run).not.toHaveBeenCalled();
    expect(queue.pending).toEqual([]);
  });
});

describe("watchProject", () => {
  it("passes on only this project's events and stops the watch", async () => {
    const shell = installFakeShell();
    shell.handle("watch_start", () => null);
    shell.handle("watch_stop", () => null);
    const events: unknown[] = [];
    const stop = watchProject("/home/me/paper", (event) => events.push(event));
    await vi.waitFor(() => expect(shell.calls.map((call) => call.name)).toEqual(["watch_start"]), waitLimit);
    shell.push("project://changed", { project: "/home/me/other", changes: [change("modified", "a.tex")], repository: false });
    shell.push("project://changed", { project: "/home/me/paper", changes: [change("modified", "b.tex")], repository: true });
    expect(events).toEqual([{ project: "/home/me/paper", changes: [change("modified", "b.tex")], repository: true }]);
    stop();
    expect(shell.listenerCount("project://changed")).toBe(0);
    expect(shell.calls.map((call) => call.name)).toEqual(["watch_start", "watch_stop"]);
  });

  it("drops the subscription when the watch can't start and passes the failure on", async () => {
    const shell = installFakeShell();
    shell.handle("watch_start", () => {
      throw "too many watches";
    });
    const failures: unknown[] = [];
    watchProject("/home/me/paper", () => {}, (error) => failures.push(error));
    await vi.waitFor(() => expect(failures).toEqual(["too many watches"]), waitLimit);
    expect(shell.listenerCount("project://changed")).toBe(0);
  });
});

describe("saveFailureDetail", () => {
  it("drops the first path prefix of the failure", () => {
    expect(saveFailureDetail({ path: "main.tex", message: "main.tex: Permission denied (os error 13)" })).toBe(
      "Permission denied (os error 13). Your changes are still here, and Vask tries again when you edit.",
    );
  });
});
