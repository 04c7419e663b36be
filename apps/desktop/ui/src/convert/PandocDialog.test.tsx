import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { DownloadProgress, PandocStatus } from "../bridge";
import type { PandocClient } from "./PandocClient";
import { PandocDialog } from "./PandocDialog";

afterEach(cleanup);

const missing: PandocStatus = { installed: null, version: "3.12.1", downloadBytes: 35363545 };
const own: PandocStatus = {
  installed: { path: "/data/tools/pandoc/3.12.1/pandoc", version: "3.12.1", origin: "vask" },
  version: "3.12.1",
  downloadBytes: 35363545,
};

// A client whose download the test drives: progress, then an answer or a failure.
function drivenClient(status: PandocStatus | Error) {
  let progress: (payload: DownloadProgress) => void = () => {};
  let finish: (answer: PandocStatus | null) => void = () => {};
  let fail: (reason: unknown) => void = () => {};
  const client: PandocClient = {
    status: vi.fn(() => (status instanceof Error ? Promise.reject(status.message) : Promise.resolve(status))),
    install: vi.fn((onProgress) => {
      progress = onProgress;
      return new Promise<PandocStatus | null>((resolve, reject) => {
        finish = resolve;
        fail = reject;
      });
    }),
    cancel: vi.fn(async () => {}),
    remove: vi.fn(async () => missing),
  };
  return {
    client,
    progress: (done: number, total = 35363545) => act(async () => progress({ done, total })),
    finish: (answer: PandocStatus | null) => act(async () => finish(answer)),
    fail: (text: string) => act(async () => fail(text)),
  };
}

async function opened(client: PandocClient, props: { onClose?: () => void; onInstalled?: (s: PandocStatus) => void } = {}) {
  render(<PandocDialog client={client} onClose={props.onClose ?? (() => {})} onInstalled={props.onInstalled} />);
  await act(async () => {});
}

const lede = () => document.getElementById("pandoc-install-lede")?.textContent;
const bar = () => screen.queryByRole("progressbar", { name: "Pandoc download" });

describe("PandocDialog", () => {
  it.each([
    [missing, "Download Pandoc", "Vask downloads Pandoc 3.12.1 from GitHub (about 35 MB) and keeps it in its own folder."],
    [{ ...missing, downloadBytes: null }, "Download Pandoc", "Vask has no Pandoc download for this computer. Install Pandoc 3 from pandoc.org and Vask finds it."],
    [own, "Pandoc is ready", "Pandoc 3.12.1 is installed in Vask's own folder."],
    [
      { ...own, installed: { path: "/usr/bin/pandoc", version: "3.1.11.1", origin: "system" as const } },
      "Pandoc is ready",
      "Vask uses the Pandoc 3.1.11.1 already installed at /usr/bin/pandoc, so there's nothing to download.",
    ],
  ])("opens on what the status says", async (status, heading, text) => {
    await opened(drivenClient(status).client);
    expect(screen.getByRole("heading").textContent).toBe(heading);
    expect(lede()).toContain(text);
    const unavailable = status.downloadBytes === null && status.installed === null;
    expect(screen.queryByRole("button", { name: "Download" }) !== null).toBe(!unavailable && !status.installed);
    if (unavailable) expect(screen.getByRole("button", { name: "Close" })).toBeTruthy();
  });

  it("walks the download through the bar, unpacking and done", async () => {
    const onInstalled = vi.fn();
    const driven = drivenClient(missing);
    await opened(driven.client, { onInstalled });
    fireEvent.click(screen.getByRole("button", { name: "Download" }));
    expect(bar()?.getAttribute("aria-valuenow")).toBe("0");
    expect(screen.getByRole("button", { name: "Cancel download" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Download" })).toBeNull();

    await driven.progress(17681772);
    expect(bar()?.getAttribute("aria-valuenow")).toBe("50");
    expect(screen.getByText("17.7 of 35.4 MB")).toBeTruthy();

    await driven.progress(35363545);
    expect(screen.getByText("Checking and unpacking...")).toBeTruthy();
    expect(bar()?.hasAttribute("aria-valuenow")).toBe(false);

    await driven.finish(own);
    expect(screen.getByRole("heading").textContent).toBe("Pandoc is ready");
    expect(onInstalled).toHaveBeenCalledWith(own);
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Done" }));
  });

  it("cancels with the button and Escape while busy, and notes the cancel", async () => {
    const onClose = vi.fn();
    const driven = drivenClient(missing);
    await opened(driven.client, { onClose });
    fireEvent.click(screen.getByRole("button", { name: "Download" }));
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    fireEvent.click(screen.getByRole("button", { name: "Cancel download" }));
    expect(driven.client.cancel).toHaveBeenCalledTimes(2);
    expect(onClose).not.toHaveBeenCalled();

    await driven.finish(null);
    expect(screen.getByText("Download cancelled. Vask kept nothing from it.")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Download" })).toBeTruthy();
    expect(bar()).toBeNull();
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("shows a failure in the native words and offers Retry", async () => {
    const driven = drivenClient(missing);
    await opened(driven.client);
    fireEvent.click(screen.getByRole("button", { name: "Download" }));
    const text = "Vask couldn't download Pandoc: GitHub answered with status 404. Check your connection and try again.";
    await driven.fail(text);
    expect(screen.getByRole("alert").textContent).toBe(text);
    fireEvent.click(screen.getByRole("button", { name: "Retry" }));
    expect(driven.client.install).toHaveBeenCalledTimes(2);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("shows a status failure as an error", async () => {
    await opened(drivenClient(new Error("Vask couldn't find its data folder.")).client);
    expect(screen.getByRole("alert").textContent).toBe("Vask couldn't find its data folder.");
    expect(screen.getByRole("button", { name: "Retry" })).toBeTruthy();
  });

  it("cancels a running download when it goes away", async () => {
    const driven = drivenClient(missing);
    await opened(driven.client);
    fireEvent.click(screen.getByRole("button", { name: "Download" }));
    cleanup();
    expect(driven.client.cancel).toHaveBeenCalled();
  });

  it("closes on the backdrop only while idle", async () => {
    const onClose = vi.fn();
    const driven = drivenClient(missing);
    await opened(driven.client, { onClose });
    const scrim = document.querySelector(".pandoc-scrim") as HTMLElement;
    fireEvent.click(screen.getByRole("button", { name: "Download" }));
    fireEvent.click(scrim);
    expect(onClose).not.toHaveBeenCalled();
    await driven.finish(null);
    fireEvent.click(scrim);
    expect(onClose).toHaveBeenCalled();
  });
});
