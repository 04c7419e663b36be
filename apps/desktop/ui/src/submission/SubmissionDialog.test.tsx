import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { SubmissionOptions, SubmissionPlan } from "../bridge";
import { SubmissionDialog, type SubmissionClient } from "./SubmissionDialog";
import { contentsHeading, lastComponent, sizeText } from "./sizes";

afterEach(cleanup);

interface Pending {
  options: SubmissionOptions;
  resolve(plan: SubmissionPlan): void;
  reject(reason: unknown): void;
}

// A client whose plan answers the test hands out, in any order.
function drivenClient(target: string | null = "/tmp/x/paper-arxiv.zip") {
  const plans: Pending[] = [];
  let finishWrite: (value: number) => void = () => {};
  let failWrite: (reason: unknown) => void = () => {};
  const client: SubmissionClient = {
    plan: vi.fn(
      (_dir: string, _root: string, options: SubmissionOptions) =>
        new Promise<SubmissionPlan>((resolve, reject) => plans.push({ options, resolve, reject })),
    ),
    write: vi.fn(
      () =>
        new Promise<number>((resolve, reject) => {
          finishWrite = resolve;
          failWrite = reject;
        }),
    ),
    chooseTarget: vi.fn(async () => target),
  };
  return {
    client,
    plans,
    answer: (index: number, plan: SubmissionPlan) => act(async () => plans[index]!.resolve(plan)),
    finishWrite: () => act(async () => finishWrite(1)),
    failWrite: (text: string) => act(async () => failWrite(text)),
  };
}

const plan = (files: [string, number][], warnings: string[] = []): SubmissionPlan => ({
  files: files.map(([path, size]) => ({ path, size })),
  totalSize: files.reduce((sum, [, size]) => sum + size, 0),
  warnings,
});

async function opened(client: SubmissionClient, onClose = () => {}) {
  render(<SubmissionDialog dir="/p" root="main.tex" projectName="paper" onClose={onClose} client={client} />);
  await act(async () => {});
}

const heading = () => screen.getByRole("heading", { level: 3 }).textContent;
const saveButton = () => screen.getByRole("button", { name: /Save zip|Saving/ });
const radio = (name: string) => screen.getByRole("radio", { name });
const checkbox = (name: string) => screen.getByRole("checkbox", { name: new RegExp(name) });

describe("sizes", () => {
  it.each([
    [0, "0 B"],
    [900, "900 B"],
    [1023, "1023 B"],
    [1024, "1 KB"],
    [1536, "2 KB"],
    [1_048_575, "1024 KB"],
    [1_048_576, "1.0 MB"],
    [3_500_000, "3.3 MB"],
    [1_101_005, "1.1 MB"],
  ])("writes %d bytes as %s", (bytes, text) => {
    expect(sizeText(bytes)).toBe(text);
  });

  it.each([
    [1, 10, "1 file, 10 B"],
    [12, 3_500_000, "12 files, 3.3 MB"],
    [0, 0, "0 files, 0 B"],
  ])("heads %d files of %d bytes as %s", (files, total, text) => {
    expect(contentsHeading(files, total)).toBe(text);
  });

  it.each([
    ["/tmp/x/paper-arxiv.zip", "paper-arxiv.zip"],
    ["C:\\Users\\u\\paper.zip", "paper.zip"],
    ["/tmp/x/dir/", "dir"],
    ["", ""],
  ])("names %s by %s", (path, name) => {
    expect(lastComponent(path)).toBe(name);
  });
});

describe("SubmissionDialog", () => {
  it("asks for the arXiv plan when it opens and shows it when it arrives", async () => {
    const driven = drivenClient();
    await opened(driven.client);
    expect(driven.plans.map((p) => p.options)).toEqual([{ flatten: false, includeBbl: true, stripComments: true }]);
    expect(screen.getByText("Collecting files...")).toBeTruthy();
    expect(heading()).toBe("Contents");
    expect((saveButton() as HTMLButtonElement).disabled).toBe(true);
    expect(radio("arXiv").getAttribute("aria-checked")).toBe("true");
    expect((radio("Custom") as HTMLButtonElement).disabled).toBe(true);

    await driven.answer(0, plan([["main.tex", 1536]], ["main.tex loads the image x, which isn't in the project."]));
    expect(heading()).toBe("1 file, 2 KB");
    expect(screen.getByText("main.tex")).toBeTruthy();
    expect(screen.getByText("main.tex loads the image x, which isn't in the project.")).toBeTruthy();
    expect((saveButton() as HTMLButtonElement).disabled).toBe(false);
  });

  it.each([
    ["Journal button", [{ radio: "Journal" }], { flatten: false, includeBbl: true, stripComments: false }, "Journal"],
    [
      "comments back on after Journal",
      [{ radio: "Journal" }, { box: "Remove comments" }],
      { flatten: false, includeBbl: true, stripComments: true },
      "arXiv",
    ],
    ["merging", [{ box: "Merge into one" }], { flatten: true, includeBbl: true, stripComments: true }, "Custom"],
    [
      "the .bbl switch off",
      [{ box: "Include the .bbl" }],
      { flatten: false, includeBbl: false, stripComments: true },
      "Custom",
    ],
  ])("sends the switches of %s and selects the matching preset", async (_name, steps, options, selected) => {
    const driven = drivenClient();
    await opened(driven.client);
    for (const step of steps) {
      await act(async () => {
        fireEvent.click("radio" in step ? radio(step.radio!) : checkbox(step.box!));
      });
    }
    expect(driven.plans.at(-1)!.options).toEqual(options);
    expect(radio(selected).getAttribute("aria-checked")).toBe("true");
  });

  it("drops the answer of a plan that a newer request overtook", async () => {
    const driven = drivenClient();
    await opened(driven.client);
    await act(async () => fireEvent.click(checkbox("Remove comments")));
    await act(async () => fireEvent.click(checkbox("Merge into one")));
    await driven.answer(2, plan([["main.tex", 10]]));
    await driven.answer(1, plan([["a.tex", 1], ["b.tex", 2]]));
    expect(heading()).toBe("1 file, 10 B");
    await driven.answer(0, plan([["old.tex", 1]]));
    expect(heading()).toBe("1 file, 10 B");
  });

  it("keeps the busy state until the latest request answers", async () => {
    const driven = drivenClient();
    await opened(driven.client);
    await act(async () => fireEvent.click(checkbox("Remove comments")));
    const busy = () => document.querySelector(".submission-contents")?.getAttribute("aria-busy");
    await driven.answer(0, plan([["a.tex", 1]]));
    expect(busy()).toBe("true");
    expect(heading()).toBe("Contents");
    await driven.answer(1, plan([["b.tex", 1]]));
    expect(busy()).toBe("false");
    expect(heading()).toBe("1 file, 1 B");
  });

  it("saves through the save dialog, says Saved and Done, and forgets it on a change", async () => {
    const driven = drivenClient();
    await opened(driven.client);
    await driven.answer(0, plan([["main.tex", 10]]));
    await act(async () => fireEvent.click(saveButton()));
    expect(driven.client.chooseTarget).toHaveBeenCalledWith("/p/paper-arxiv.zip");
    expect(driven.client.write).toHaveBeenCalledWith(
      "/p",
      "main.tex",
      { flatten: false, includeBbl: true, stripComments: true },
      "/tmp/x/paper-arxiv.zip",
    );
    expect(saveButton().textContent).toBe("Saving...");
    expect((saveButton() as HTMLButtonElement).disabled).toBe(true);
    await driven.finishWrite();
    expect(screen.getByRole("status").textContent).toBe("Saved paper-arxiv.zip");
    expect(screen.getByRole("button", { name: "Done" })).toBeTruthy();
    await act(async () => fireEvent.click(radio("Journal")));
    expect(screen.queryByRole("status")).toBeNull();
    expect(screen.getByRole("button", { name: "Cancel" })).toBeTruthy();
    await driven.answer(1, plan([["main.tex", 10]]));
    await act(async () => fireEvent.click(saveButton()));
    expect(driven.client.chooseTarget).toHaveBeenLastCalledWith("/p/paper-submission.zip");
  });

  it("changes nothing when the save dialog is cancelled", async () => {
    const driven = drivenClient(null);
    await opened(driven.client);
    await driven.answer(0, plan([["main.tex", 10]]));
    await act(async () => fireEvent.click(saveButton()));
    expect(driven.client.write).not.toHaveBeenCalled();
    expect(screen.queryByRole("status")).toBeNull();
    expect(saveButton().textContent).toBe("Save zip...");
  });

  it("shows a failed write in the native words and lets the user retry", async () => {
    const driven = drivenClient();
    await opened(driven.client);
    await driven.answer(0, plan([["main.tex", 10]]));
    await act(async () => fireEvent.click(saveButton()));
    await driven.failWrite("Vask couldn't read or write /tmp/x/paper-arxiv.zip.part: Permission denied (os error 13)");
    expect(screen.getByRole("alert").textContent).toBe(
      "Vask couldn't read or write /tmp/x/paper-arxiv.zip.part: Permission denied (os error 13)",
    );
    expect(saveButton().textContent).toBe("Save zip...");
    expect((saveButton() as HTMLButtonElement).disabled).toBe(false);
    expect(heading()).toBe("1 file, 10 B");
  });

  it("shows a failed plan and clears it with the next request", async () => {
    const driven = drivenClient();
    await opened(driven.client);
    await act(async () => driven.plans[0]!.reject("main.tex doesn't exist. Open the project again and retry."));
    expect(screen.getByRole("alert").textContent).toBe("main.tex doesn't exist. Open the project again and retry.");
    await act(async () => fireEvent.click(radio("Journal")));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it.each([
    ["Escape", (dialog: HTMLElement) => fireEvent.keyDown(dialog, { key: "Escape" })],
    ["the scrim", () => fireEvent.click(screen.getByRole("button", { name: "Close" }))],
    ["Cancel", () => fireEvent.click(screen.getByRole("button", { name: "Cancel" }))],
  ])("closes with %s", async (_name, close) => {
    const onClose = vi.fn();
    await opened(drivenClient().client, onClose);
    close(screen.getByRole("dialog"));
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
