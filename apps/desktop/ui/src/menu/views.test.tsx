import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeShell } from "../bridge/testing";
import { invoke, listen } from "../bridge";
import { ApplicationFrame } from "../app/ApplicationFrame";
import { FrameController } from "../app/FrameController";
import { SettingsStore } from "../settings/store";
import { ProjectSession } from "../session";
import { FakeDisk } from "../session/testing";
import "../actions/mount";
import "./mount";
import { MenuButton } from "./MenuButton";
import type { MenuNode } from "./model";
import { Palette } from "./Palette";
import type { PaletteItem } from "./palette";

afterEach(cleanup);

describe("MenuButton", () => {
  const nodes: MenuNode[] = [
    {
      kind: "submenu",
      text: "File",
      items: [
        { kind: "item", id: "save", text: "Save All", chord: "Mod+S", enabled: true },
        { kind: "item", id: "print", text: "Print...", chord: null, enabled: false },
        { kind: "check", id: "reopen-last", text: "Reopen", chord: null, enabled: true, checked: true },
      ],
    },
    { kind: "separator" },
    { kind: "item", id: "settings", text: "Settings", chord: null, enabled: true },
  ];

  it("opens with ArrowDown, walks enabled entries and activates with Enter", async () => {
    const onSelect = vi.fn();
    render(<MenuButton nodes={nodes} mac={false} onSelect={onSelect} />);
    const button = screen.getByRole("button", { name: "Menu" });
    fireEvent.keyDown(button, { key: "ArrowDown" });
    const file = await screen.findByRole("menuitem", { name: /File/ });
    await waitFor(() => expect(document.activeElement).toBe(file));
    fireEvent.keyDown(file, { key: "ArrowRight" });
    const save = await screen.findByRole("menuitem", { name: /Save All/ });
    await waitFor(() => expect(document.activeElement).toBe(save));
    expect(save.textContent).toContain("Ctrl+S");
    fireEvent.keyDown(save, { key: "ArrowDown" });
    const reopen = screen.getByRole("menuitemcheckbox", { name: /Reopen/ });
    expect(document.activeElement).toBe(reopen);
    fireEvent.keyDown(reopen, { key: "ArrowLeft" });
    await waitFor(() => expect(document.activeElement).toBe(file));
    expect(screen.queryByRole("menuitem", { name: /Save All/ })).toBeNull();
    fireEvent.keyDown(file, { key: "ArrowUp" });
    const settings = screen.getByRole("menuitem", { name: "Settings" });
    expect(document.activeElement).toBe(settings);
    fireEvent.keyDown(settings, { key: "Enter" });
    expect(onSelect).toHaveBeenCalledWith("settings");
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("closes on Escape in the top panel and gives the focus back to the button", async () => {
    render(<MenuButton nodes={nodes} mac={false} onSelect={() => {}} />);
    const button = screen.getByRole("button", { name: "Menu" });
    fireEvent.click(button);
    const settings = await screen.findByRole("menuitem", { name: "Settings" });
    fireEvent.keyDown(settings, { key: "Escape" });
    expect(screen.queryByRole("menu")).toBeNull();
    expect(document.activeElement).toBe(button);
  });

  it("ignores a disabled entry", async () => {
    const onSelect = vi.fn();
    render(<MenuButton nodes={nodes} mac={false} onSelect={onSelect} />);
    fireEvent.click(screen.getByRole("button", { name: "Menu" }));
    fireEvent.click(await screen.findByRole("menuitem", { name: /File/ }));
    fireEvent.click(await screen.findByRole("menuitem", { name: /Print/ }));
    expect(onSelect).not.toHaveBeenCalled();
  });
});

describe("Palette", () => {
  const item = (label: string, group: PaletteItem["group"] = "Run") => ({ id: label, group, label, run: vi.fn() });

  it("ranks as the user types, runs the selected row with Enter after closing", () => {
    const items = [item("Save all"), item("Show version history of this file"), item("intro.tex", "Files")];
    const onClose = vi.fn(() => expect(items[1]!.run).not.toHaveBeenCalled());
    render(<Palette items={items} mac={false} onClose={onClose} />);
    expect(screen.getAllByRole("group").map((group) => group.getAttribute("aria-label"))).toEqual(["Run", "Files"]);
    const field = screen.getByRole("combobox", { name: "Search commands, sections and files" });
    fireEvent.change(field, { target: { value: "sv" } });
    const rows = screen.getAllByRole("option");
    expect(rows.map((row) => row.querySelector(".palette-label")?.textContent)).toEqual(["Show version history of this file", "Save all"]);
    expect(rows[0]!.querySelectorAll("mark")).toHaveLength(2);
    expect(rows[0]!.textContent).toContain("Run");
    fireEvent.keyDown(field, { key: "ArrowUp" });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(onClose).toHaveBeenCalled();
    expect(items[0]!.run).toHaveBeenCalled();
  });

  it("says when nothing matches and closes on Escape", () => {
    const onClose = vi.fn();
    render(<Palette items={[item("Save all")]} mac={false} onClose={onClose} />);
    const field = screen.getByRole("combobox");
    fireEvent.change(field, { target: { value: "zzz" } });
    expect(screen.getByText("Nothing matches “zzz”.")).toBeTruthy();
    fireEvent.keyDown(field, { key: "Escape" });
    expect(onClose).toHaveBeenCalled();
  });
});

describe("the palette in the frame", () => {
  beforeEach(() => {
    localStorage.clear();
    const shell = installFakeShell("main");
    shell.handle("benchmark_request", () => null);
    shell.handle("startup_project", () => "/home/me/paper");
    shell.handle("capture_shortcut", () => null);
    shell.handle("watch_start", () => null);
    shell.handle("watch_stop", () => null);
    shell.handle("files_list", () => [{ path: "main.tex", kind: "tex" }]);
    shell.handle("files_tree", () => [{ path: "main.tex", folder: false }]);
  });

  it("opens with its chord and runs a command", async () => {
    const disk = new FakeDisk({ "main.tex": "\\documentclass{article}\n\\begin{document}\n\\section{Intro}\n\\end{document}\n" });
    const settings = new SettingsStore();
    settings.update("buildWhileTyping", false);
    const frame = new FrameController(
      {
        settings,
        openSession: (dir) => ProjectSession.open(disk, dir, { settings }),
        recent: { read: () => [], add: (p) => [p], forget: () => [] },
        invoke,
        listen,
        label: "main",
        messageBox: async () => "OK",
        pickProject: async () => null,
        destroyWindow: async () => {},
      },
      1400,
    );
    render(<ApplicationFrame frame={frame} />);
    await waitFor(() => expect(frame.view()).toBe("workspace"));
    await act(async () => {
      fireEvent.keyDown(window, { key: "k", code: "KeyK", ctrlKey: true });
    });
    const field = await screen.findByRole("combobox", { name: "Search commands, sections and files" });
    fireEvent.change(field, { target: { value: "settings" } });
    await act(async () => {
      fireEvent.keyDown(field, { key: "Enter" });
    });
    expect(frame.state.dialogs.has("palette")).toBe(false);
    expect(frame.state.settingsSection).toBe("general");
    frame.dispose();
  });
});
