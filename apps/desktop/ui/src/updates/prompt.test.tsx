import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { FrameController } from "../app/FrameController";
import { Slot } from "../app/Slot";
import { fakeDeps } from "../app/testing";
import { attachUpdateChecker } from "./mount";
import type { UpdateHandle, UpdateService } from "./service";
import { UpdateChecker } from "./UpdateChecker";

function handle(): UpdateHandle {
  return {
    version: "9.9.9",
    currentVersion: "0.5.1",
    date: null,
    body: "",
    download: async () => {},
    install: async () => {},
    close: async () => {},
  };
}

async function setup() {
  const { deps } = fakeDeps();
  deps.settings.update("fadeWhileTyping", true);
  const frame = new FrameController(deps, 1400);
  const service: UpdateService = { available: async () => true, check: async () => handle(), restart: async () => {} };
  const checker = new UpdateChecker({ service, settings: deps.settings, mayClose: async () => true, appVersion: async () => "0.5.1" });
  attachUpdateChecker(frame, checker);
  await act(() => checker.start());
  render(<Slot name="updatePrompt" frame={frame} />);
  return { frame, checker };
}

const prompt = () => screen.queryByRole("group", { name: "Software update" });

beforeEach(() => localStorage.clear());
afterEach(() => cleanup());

describe("the frame's update prompt", () => {
  it("turns the frame's Check for updates on with the updater", async () => {
    const { frame } = await setup();
    expect(frame.state.updaterEnabled).toBe(true);
  });

  it("holds a silent result back while a dialog covers the window, and keeps it revealed once seen", async () => {
    const { frame, checker } = await setup();
    act(() => frame.set({ settingsSection: "general" }));
    await act(() => checker.checkIfDue(Date.now()));
    expect(prompt()).toBeNull();
    act(() => frame.set({ settingsSection: null }));
    expect(prompt()).not.toBeNull();
    act(() => frame.set({ settingsSection: "general" }));
    expect(prompt()).toBeNull();
    act(() => frame.set({ settingsSection: null }));
    expect(screen.getByText("Vask 9.9.9 is available")).toBeTruthy();
  });

  it("holds a silent result back while the interface is faded for typing", async () => {
    const { frame, checker } = await setup();
    act(() => frame.fade.typed());
    await act(() => checker.checkIfDue(Date.now()));
    expect(frame.fade.faded).toBe(true);
    expect(prompt()).toBeNull();
    act(() => frame.fade.restore());
    expect(prompt()).not.toBeNull();
  });

  it("shows a user's check at once, and dismissing from inside gives the editor the focus", async () => {
    const { frame, checker } = await setup();
    const focus = vi.fn();
    frame.editor = { focus } as unknown as FrameController["editor"];
    await act(() => checker.checkNow());
    const later = screen.getByRole("button", { name: "Later" });
    later.focus();
    fireEvent.click(later);
    expect(prompt()).toBeNull();
    expect(focus).toHaveBeenCalled();
  });
});
