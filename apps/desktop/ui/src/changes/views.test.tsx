import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { MissingFileBanner, SaveFailedBanner } from "./banners";
import { ConflictDialog } from "./ConflictDialog";

afterEach(cleanup);

describe("ConflictDialog", () => {
  it("focuses Keep Vask's version and answers Escape with Decide later", () => {
    const onLater = vi.fn();
    render(<ConflictDialog path="ch/intro.tex" onKeep={async () => {}} onReload={async () => {}} onLater={onLater} />);
    expect(screen.getByRole("alertdialog", { name: "ch/intro.tex changed on disk" })).toBeTruthy();
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Keep Vask's version" }));
    fireEvent.keyDown(screen.getByRole("alertdialog"), { key: "Escape" });
    expect(onLater).toHaveBeenCalled();
  });

  it("disables the buttons while an answer runs and keeps its failure in view", async () => {
    let fail: (reason: unknown) => void = () => {};
    const onReload = () => new Promise((_, reject) => (fail = reject));
    render(<ConflictDialog path="main.tex" onKeep={async () => {}} onReload={onReload} onLater={() => {}} />);
    fireEvent.click(screen.getByRole("button", { name: "Use the version on disk" }));
    expect(screen.getAllByRole("button").every((button) => (button as HTMLButtonElement).disabled)).toBe(true);
    await act(async () => fail("main.tex: Permission denied (os error 13)"));
    expect(screen.getByRole("alert").textContent).toBe("main.tex: Permission denied (os error 13)");
    expect(screen.getAllByRole("button").some((button) => (button as HTMLButtonElement).disabled)).toBe(false);
  });
});

describe("banners", () => {
  it.each([true, false])("offers Close only when the file can be closed (%s)", (canClose) => {
    const onKeep = vi.fn();
    render(<MissingFileBanner path="ch/intro.tex" canClose={canClose} onKeep={onKeep} onClose={() => {}} />);
    expect(screen.getByText("intro.tex was moved or deleted outside Vask.").getAttribute("title")).toBe("ch/intro.tex");
    fireEvent.click(screen.getByRole("button", { name: "Keep" }));
    expect(onKeep).toHaveBeenCalled();
    expect(screen.queryByRole("button", { name: "Close" }) !== null).toBe(canClose);
  });

  it("reads Saving... while the retry runs", async () => {
    let done: () => void = () => {};
    render(<SaveFailedBanner failure={{ path: "main.tex", message: "main.tex: No space left on device (os error 28)" }} onRetry={() => new Promise<void>((resolve) => (done = resolve))} />);
    expect(screen.getByText("Couldn't save main.tex")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(screen.getByRole("button", { name: "Saving..." })).toHaveProperty("disabled", true);
    await act(async () => done());
    expect(screen.getByRole("button", { name: "Try again" })).toHaveProperty("disabled", false);
  });
});
