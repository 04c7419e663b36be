import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import { installFakeShell, type FakeShell } from "../bridge/testing";
import { invoke, listen, messageBox } from "../bridge";
import { SettingsStore } from "../settings/store";
import { ApplicationFrame } from "./ApplicationFrame";
import { FrameController, type FrameDeps } from "./FrameController";
import { FakeSession } from "./testing";
import { waitLimit } from "../testing/wait";

let shell: FakeShell;
let session: FakeSession;

beforeEach(() => {
  localStorage.clear();
  shell = installFakeShell("main");
  shell.handle("benchmark_request", () => null);
  shell.handle("startup_project", () => "/work/paper");
  shell.handle("capture_shortcut", () => null);
  shell.handle("toolchain", () => null);
  shell.handle("pandoc_status", () => ({ installed: null, version: "3.6", downloadBytes: 31_400_000 }));
  shell.handle("zotero_account", () => null);
  session = new FakeSession("/work/paper");
});

afterEach(cleanup);

function mount(overrides: Partial<FrameDeps> = {}) {
  const frame = new FrameController(
    {
      settings: new SettingsStore(),
      openSession: vi.fn(async () => session),
      recent: { read: () => [], add: (p) => [p], forget: () => [] },
      invoke,
      listen,
      label: "main",
      messageBox,
      pickProject: async () => null,
      destroyWindow: async () => {},
      ...overrides,
    },
    1400,
  );
  render(<ApplicationFrame frame={frame} />);
  return frame;
}

const press = (init: KeyboardEventInit & { code: string }) => fireEvent.keyDown(window, init);

describe("the window", () => {
  it("shows the workspace for the startup project, with the header's controls", async () => {
    mount();
    expect(await screen.findByRole("radiogroup", { name: "Editor mode" })).toBeTruthy();
    expect(screen.getByText("main.tex")).toBeTruthy();
    expect(screen.getByRole("button", { name: "Hide sidebar" }).getAttribute("title")).toBe("Hide sidebar (Ctrl+Alt+S)");
  });

  it("shows the open failure plainly when no welcome screen is built in", async () => {
    const frame = mount({ openSession: async () => Promise.reject("Opening projects isn't built into this version yet.") });
    expect((await screen.findByRole("alert")).textContent).toBe("Couldn't open /work/paper: Opening projects isn't built into this version yet.");
    expect(frame.view()).toBe("welcome");
  });

  it("opens Settings from its chord and closes it with Escape", async () => {
    mount();
    await screen.findByRole("radiogroup", { name: "Editor mode" });
    press({ key: ",", code: "Comma", ctrlKey: true });
    const dialog = await screen.findByRole("dialog", { name: "Settings" });
    expect(document.activeElement).toBe(within(dialog).getByRole("searchbox", { name: "Search settings" }));
    fireEvent.keyDown(document.activeElement as Element, { key: "Escape" });
    expect(screen.queryByRole("dialog", { name: "Settings" })).toBeNull();
  });

  it("asks Save before closing? when quitting with an unsaved buffer", async () => {
    shell.handle("plugin:dialog|message", () => "Cancel");
    const frame = mount();
    frame.settings.update("autosave", false);
    await screen.findByRole("radiogroup", { name: "Editor mode" });
    session.dirty = ["main.tex"];
    await act(async () => shell.push("app://quit-requested", null));
    await vi.waitFor(() => expect(shell.calls.some((c) => c.name === "plugin:dialog|message")).toBe(true), waitLimit);
    expect(shell.calls.find((c) => c.name === "plugin:dialog|message")?.args).toEqual({
      message: "1 file has unsaved changes.",
      title: "Save before closing?",
      kind: "warning",
      buttons: ["Save", "Don't Save", "Cancel"],
    });
    expect(shell.calls.some((c) => c.name === "quit_app")).toBe(false);
  });

  it("opens Settings at the section another window asks for", async () => {
    mount();
    await screen.findByRole("radiogroup", { name: "Editor mode" });
    await act(async () => shell.push("vask://settings", { section: "building" }, "main"));
    expect(within(screen.getByRole("dialog", { name: "Settings" })).getByRole("heading", { name: "Building" })).toBeTruthy();
  });

  it("marks the frame while typing and keeps the mark off with the setting off", async () => {
    const frame = mount();
    await screen.findByRole("radiogroup", { name: "Editor mode" });
    const root = document.querySelector(".app-frame") as HTMLElement;
    act(() => frame.fade.typed());
    expect(root.hasAttribute("data-typing")).toBe(true);
    act(() => frame.fade.key({ ctrlKey: true, metaKey: false, key: "s" }));
    expect(root.hasAttribute("data-typing")).toBe(false);
    act(() => frame.settings.update("fadeWhileTyping", false));
    act(() => frame.fade.typed());
    expect(root.hasAttribute("data-typing")).toBe(false);
  });
});

describe("Settings", () => {
  async function openSettings() {
    const frame = mount();
    await screen.findByRole("radiogroup", { name: "Editor mode" });
    act(() => frame.openSettings("general"));
    return { frame, dialog: screen.getByRole("dialog", { name: "Settings" }) };
  }

  it("finds only the Building section's delay row for battery", async () => {
    const { dialog } = await openSettings();
    fireEvent.change(within(dialog).getByRole("searchbox", { name: "Search settings" }), { target: { value: " Battery " } });
    const headings = within(dialog)
      .getAllByRole("heading", { level: 4 })
      .map((h) => h.textContent);
    expect(headings).toEqual(["Building"]);
    expect(within(dialog).getByText("Time between builds")).toBeTruthy();
    expect(within(dialog).queryByText("Build while typing")).toBeNull();
  });

  it("keeps Tab inside the dialog: from its last control to its first", async () => {
    const { dialog } = await openSettings();
    within(dialog).getByRole("button", { name: "Restore defaults" }).focus();
    fireEvent.keyDown(document.activeElement as Element, { key: "Tab" });
    expect(document.activeElement).toBe(within(dialog).getByRole("searchbox", { name: "Search settings" }));
  });

  it("says when nothing matches, and Escape clears the search before closing", async () => {
    const { dialog } = await openSettings();
    const field = within(dialog).getByRole("searchbox", { name: "Search settings" });
    fireEvent.change(field, { target: { value: "zzzz" } });
    expect(within(dialog).getByText('No setting matches "zzzz".')).toBeTruthy();
    fireEvent.keyDown(field, { key: "Escape" });
    expect((field as HTMLInputElement).value).toBe("");
    expect(screen.getByRole("dialog", { name: "Settings" })).toBeTruthy();
  });

  it("restores the Building defaults without touching the Editor settings", async () => {
    const { frame, dialog } = await openSettings();
    frame.settings.update("buildDelay", 900);
    frame.settings.update("editorFontSize", 20);
    fireEvent.click(within(dialog).getByRole("button", { name: "Building" }));
    fireEvent.click(within(dialog).getByRole("button", { name: "Restore defaults" }));
    expect(frame.settings.current.buildDelay).toBe(150);
    expect(frame.settings.current.editorFontSize).toBe(20);
  });

  it("stores a typed line spacing at its nearest step", async () => {
    const { frame, dialog } = await openSettings();
    fireEvent.click(within(dialog).getByRole("button", { name: "Editor" }));
    const [, field] = within(dialog).getAllByLabelText("Line spacing") as HTMLInputElement[];
    fireEvent.change(field as HTMLInputElement, { target: { value: "1.333" } });
    fireEvent.blur(field as HTMLInputElement);
    expect(frame.settings.current.editorLineHeight).toBe(1.35);
  });

  it("shows the Pandoc status and the failures of commands that aren't there", async () => {
    shell.handle("toolchain", () => {
      throw "Command toolchain not found";
    });
    const { dialog } = await openSettings();
    fireEvent.click(within(dialog).getByRole("button", { name: "Building" }));
    expect(await within(dialog).findByText("Not installed. Pandoc templates need it, a download of about 31 MB.")).toBeTruthy();
    expect(await within(dialog).findByText("Command toolchain not found")).toBeTruthy();
  });
});

describe("the shortcut editor", () => {
  async function openShortcuts() {
    const frame = mount();
    await screen.findByRole("radiogroup", { name: "Editor mode" });
    act(() => frame.openSettings("shortcuts"));
    return { frame, dialog: screen.getByRole("dialog", { name: "Settings" }) };
  }

  const chordButton = (dialog: HTMLElement, label: string) => within(dialog).getByRole("button", { name: new RegExp(`^${label.replace(/[()]/g, "\\$&")}: `) });

  it("moves Ctrl+B to Find in file and says where it came from", async () => {
    const { frame, dialog } = await openShortcuts();
    const find = chordButton(dialog, "Find in file");
    fireEvent.click(find);
    expect(find.textContent).toBe("Press keys");
    fireEvent.keyDown(find, { key: "b", code: "KeyB", ctrlKey: true });
    expect(frame.settings.current.shortcuts).toEqual({ bold: null, find: "Mod+B" });
    expect(within(dialog).getByText("Moved from Bold, which now has no shortcut.")).toBeTruthy();
    expect(chordButton(dialog, "Bold").getAttribute("aria-label")).toBe("Bold: no shortcut. Press to change.");
  });

  it("refuses Ctrl+C with its owner and keeps the old chord", async () => {
    const { frame, dialog } = await openShortcuts();
    const find = chordButton(dialog, "Find in file");
    fireEvent.click(find);
    fireEvent.keyDown(find, { key: "c", code: "KeyC", ctrlKey: true });
    expect(within(dialog).getByText("Ctrl+C is Copy. Pick another combination.")).toBeTruthy();
    expect(frame.settings.current.shortcuts).toEqual({});
  });

  it("keeps recording through a lone modifier and removes the chord with Backspace", async () => {
    const { frame, dialog } = await openShortcuts();
    const build = chordButton(dialog, "Build now");
    fireEvent.click(build);
    fireEvent.keyDown(build, { key: "Control", code: "ControlLeft", ctrlKey: true });
    expect(build.textContent).toBe("Press keys");
    fireEvent.keyDown(build, { key: "Backspace", code: "Backspace" });
    expect(frame.settings.current.shortcuts).toEqual({ build: null });
    expect(within(dialog).getByText("No shortcut. Run it from the command palette.")).toBeTruthy();
  });

  it("filters commands by label or shown chord", async () => {
    const { dialog } = await openShortcuts();
    fireEvent.change(within(dialog).getByRole("searchbox", { name: "Search shortcuts" }), { target: { value: "ctrl+alt+p" } });
    expect(chordButton(dialog, "Toggle preview")).toBeTruthy();
    expect(within(dialog).queryByText("Bold")).toBeNull();
  });
});
