import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import type { MissingPackages } from "../bridge";
import { InstallRunner, type TexInstallApi } from "./runner";
import { joinNames, MissingOfferPlanner, type MissingPackagesOffer } from "./offer";
import { MissingCard, missingHeading } from "./MissingCard";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

const flush = () => act(async () => {
  await Promise.resolve();
  await Promise.resolve();
});

describe("InstallRunner", () => {
  it("runs one installation at a time and tells its listeners how it ended", async () => {
    const runner = new InstallRunner();
    const ends: string[] = [];
    runner.onFinished((r) => ends.push(`${r.status}:${r.error ?? ""}`));
    const first = deferred<void>();
    let sendLine: (line: string) => void = () => undefined;
    runner.start((onLine) => {
      sendLine = onLine;
      return first.promise;
    });
    expect([runner.status, runner.line, runner.error]).toEqual(["running", "", null]);
    const ignored = vi.fn(() => Promise.resolve());
    runner.start(ignored);
    expect(ignored).not.toHaveBeenCalled();
    runner.reset();
    expect(runner.status).toBe("running");
    sendLine("Unpacking vaskfixture");
    expect(runner.line).toBe("Unpacking vaskfixture");
    first.resolve();
    await flush();
    expect(runner.status).toBe("done");
    expect(runner.line).toBe("Unpacking vaskfixture");

    runner.start(() => Promise.reject("The password prompt was closed, so nothing was installed."));
    expect(runner.line).toBe("");
    await flush();
    expect(runner.status).toBe("failed");
    runner.start(() => Promise.reject(new Error("broken")));
    await flush();
    expect(ends).toEqual(["done:", "failed:The password prompt was closed, so nothing was installed.", "failed:broken"]);
    runner.reset();
    expect([runner.status, runner.line, runner.error]).toEqual(["idle", "", null]);
  });
});

describe("the missing-package offer", () => {
  const plan: MissingPackages = { packages: ["pgf"], command: "sudo tlmgr install pgf", installer: { program: "/usr/bin/pkexec", args: [] }, unknown: false };

  function planner(answers: Array<Promise<MissingPackages | null>>) {
    const calls: string[][] = [];
    const api: TexInstallApi = {
      install: () => Promise.resolve(),
      installMissing: () => Promise.resolve(),
      missing: (files) => {
        calls.push(files);
        return answers.shift() ?? Promise.resolve(null);
      },
    };
    const runner = new InstallRunner();
    const installs: string[][] = [];
    return { planner: new MissingOfferPlanner(api, runner, (files) => installs.push(files)), calls, runner, installs };
  }

  it("plans each set of missing files once and drops answers for an older set", async () => {
    const older = deferred<MissingPackages | null>();
    const { planner: offers, calls, installs } = planner([older.promise, Promise.resolve(plan)]);
    offers.update(["tikz.sty"]);
    offers.update(["tikz.sty"]);
    offers.update(["a.sty", "tikz.sty"]);
    await flush();
    older.resolve({ ...plan, packages: ["stale"] });
    await flush();
    expect(calls).toEqual([["tikz.sty"], ["a.sty", "tikz.sty"]]);
    const offer = offers.offer();
    expect(offer?.packages).toEqual(["pgf"]);
    expect(offer?.canInstall).toBe(true);
    offer?.onInstall();
    expect(installs).toEqual([["a.sty", "tikz.sty"]]);
    expect(offers.offer()).toBe(offer);
    offers.update([]);
    expect(offers.offer()).toBeNull();
  });

  it("resets a finished runner when the set changes, never a running one", async () => {
    const { planner: offers, runner } = planner([Promise.resolve(plan), Promise.resolve(plan), Promise.resolve(plan)]);
    runner.start(() => Promise.reject("failed"));
    await flush();
    offers.update(["x.sty"]);
    expect(runner.status).toBe("idle");
    const running = deferred<void>();
    runner.start(() => running.promise);
    offers.update(["y.sty"]);
    expect(runner.status).toBe("running");
  });

  it("joins names", () => {
    expect([[], ["a"], ["a", "b"], ["a", "b", "c"]].map(joinNames)).toEqual(["", "a", "a and b", "a, b and c"]);
  });
});

describe("the missing-package card", () => {
  const base: MissingPackagesOffer = {
    packages: ["vaskfixture"],
    command: null,
    canInstall: true,
    unknown: false,
    status: "idle",
    line: "",
    error: null,
    onInstall: () => undefined,
  };

  it.each([
    ["one package", {}, "vaskfixture isn't installed", "This document needs vaskfixture.", "Install vaskfixture"],
    ["three packages", { packages: ["a", "b", "c"] }, "a, b and c aren't installed", "This document needs a, b and c.", "Install a, b and c"],
    ["a command to run", { canInstall: false, command: "sudo apt install x" }, "vaskfixture isn't installed",
      "This document needs vaskfixture. Run this command, then build again.", "Copy"],
    ["nothing to offer", { canInstall: false }, "vaskfixture isn't installed",
      "This document needs vaskfixture. Install it with your TeX distribution's package manager, then build again.", null],
    ["unknown names", { unknown: true, canInstall: false, packages: ["a", "b"] }, "TeX Live has no packages called a and b",
      "Check the spelling in \\usepackage or \\documentclass. If the file came with a template, copy it next to your main file.", null],
    ["waiting for the password", { status: "running" }, "vaskfixture isn't installed", "Waiting for your password...", null],
    ["streaming", { status: "running", line: "[1/1] install: vaskfixture" }, "vaskfixture isn't installed", "[1/1] install: vaskfixture", null],
    ["installed", { status: "done" }, "vaskfixture isn't installed", "Installed. Building again...", null],
    ["failed", { status: "failed", error: "The password prompt was closed, so nothing was installed." }, "vaskfixture isn't installed",
      "The password prompt was closed, so nothing was installed.", "Try again"],
  ] as const)("%s", (_name, change, heading, text, button) => {
    render(<MissingCard offer={{ ...base, ...change }} />);
    expect(screen.getByRole("region", { name: "Missing packages" })).toBeTruthy();
    expect(screen.getByRole("heading").textContent).toBe(heading);
    expect(screen.getByText(text)).toBeTruthy();
    const buttons = screen.queryAllByRole("button").map((b) => b.textContent);
    expect(buttons).toEqual(button ? [button] : []);
  });

  it("reads Copied for 1500 ms after the clipboard took the command, and Copy when it refused", async () => {
    vi.useFakeTimers();
    const writeText = vi.fn(() => Promise.resolve());
    Object.defineProperty(navigator, "clipboard", { value: { writeText }, configurable: true });
    render(<MissingCard offer={{ ...base, canInstall: false, command: "sudo apt install x" }} />);
    fireEvent.click(screen.getByRole("button", { name: "Copy" }));
    await flush();
    expect(writeText).toHaveBeenCalledWith("sudo apt install x");
    expect(screen.getByRole("button").textContent).toBe("Copied");
    act(() => vi.advanceTimersByTime(1499));
    expect(screen.getByRole("button").textContent).toBe("Copied");
    act(() => vi.advanceTimersByTime(1));
    expect(screen.getByRole("button").textContent).toBe("Copy");

    writeText.mockImplementation(() => Promise.reject(new Error("denied")));
    fireEvent.click(screen.getByRole("button", { name: "Copy" }));
    await flush();
    expect(screen.getByRole("button").textContent).toBe("Copy");
  });

  it("names one package or several in the heading", () => {
    expect(missingHeading({ packages: ["a"], unknown: true })).toBe("TeX Live has no package called a");
  });
});
