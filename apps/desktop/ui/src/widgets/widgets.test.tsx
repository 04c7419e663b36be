import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { NoticeBanner, NOTICE_TIMEOUT_MS } from "./NoticeBanner";
import { notification } from "./notice";
import { PreviewSplitter } from "./PreviewSplitter";
import { trapFocus } from "./trapFocus";
import { dropdownLeft } from "./Dropdown";
import { placeInside } from "./ContextMenu";
import { nextMenuIndex } from "./menuKeys";
import { creditTabs, licenceName, passesFilter, sortLibraries, type CreditEntry } from "./credits";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("NoticeBanner", () => {
  it("dismisses itself after 8 seconds", () => {
    vi.useFakeTimers();
    const onDismiss = vi.fn();
    render(<NoticeBanner notice={notification("Saved a version")} onDismiss={onDismiss} />);
    act(() => vi.advanceTimersByTime(NOTICE_TIMEOUT_MS - 1));
    expect(onDismiss).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(onDismiss).toHaveBeenCalledWith(false);
  });

  it("stays while the pointer rests on it, then leaves 8 seconds after the pointer does", () => {
    vi.useFakeTimers();
    const onDismiss = vi.fn();
    render(<NoticeBanner notice={notification("Saved")} onDismiss={onDismiss} />);
    const banner = screen.getByRole("group", { name: "Notification" });
    fireEvent.pointerEnter(banner);
    act(() => vi.advanceTimersByTime(NOTICE_TIMEOUT_MS * 3));
    expect(onDismiss).not.toHaveBeenCalled();
    fireEvent.pointerLeave(banner);
    act(() => vi.advanceTimersByTime(NOTICE_TIMEOUT_MS - 1));
    expect(onDismiss).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(onDismiss).toHaveBeenCalledTimes(1);
  });

  it("dismisses before running an action and says the focus was inside", () => {
    const order: string[] = [];
    const notice = notification("Moved main.tex", [{ label: "Undo", run: () => order.push("run") }]);
    render(<NoticeBanner notice={notice} onDismiss={(inside) => order.push(`dismiss:${inside}`)} />);
    const undo = screen.getByRole("button", { name: "Undo" });
    undo.focus();
    fireEvent.click(undo);
    expect(order).toEqual(["dismiss:true", "run"]);
  });

  it("restarts the timer for a new notice", () => {
    vi.useFakeTimers();
    const onDismiss = vi.fn();
    const { rerender } = render(<NoticeBanner notice={notification("One")} onDismiss={onDismiss} />);
    act(() => vi.advanceTimersByTime(NOTICE_TIMEOUT_MS - 1000));
    rerender(<NoticeBanner notice={notification("Two")} onDismiss={onDismiss} />);
    act(() => vi.advanceTimersByTime(NOTICE_TIMEOUT_MS - 1));
    expect(onDismiss).not.toHaveBeenCalled();
  });
});

describe("PreviewSplitter", () => {
  function setup(width = 500) {
    const onResize = vi.fn();
    const onCommit = vi.fn();
    render(<PreviewSplitter width={width} min={320} max={800} defaultWidth={500} onResize={onResize} onCommit={onCommit} />);
    return { onResize, onCommit, splitter: screen.getByRole("separator", { name: "Resize preview" }) };
  }

  it.each([
    ["ArrowLeft widens by 24", "ArrowLeft", 524],
    ["ArrowRight narrows by 24", "ArrowRight", 476],
    ["Home gives the maximum", "Home", 800],
    ["End gives the minimum", "End", 320],
  ])("%s and commits", (_what, key, expected) => {
    const { onCommit, splitter } = setup();
    fireEvent.keyDown(splitter, { key });
    expect(onCommit).toHaveBeenCalledWith(expected);
  });

  it("never narrows below the minimum from the keyboard", () => {
    const { onCommit, splitter } = setup(330);
    fireEvent.keyDown(splitter, { key: "ArrowRight" });
    expect(onCommit).toHaveBeenCalledWith(320);
  });

  it("widens while dragging left, marks the body, and commits on release", () => {
    const { onResize, onCommit, splitter } = setup();
    fireEvent.pointerDown(splitter, { button: 0, clientX: 600, pointerId: 1 });
    expect(document.body.classList.contains("resizing")).toBe(true);
    fireEvent.pointerMove(splitter, { clientX: 540.4, pointerId: 1 });
    expect(onResize).toHaveBeenLastCalledWith(560);
    fireEvent.pointerMove(splitter, { clientX: -1000, pointerId: 1 });
    expect(onResize).toHaveBeenLastCalledWith(800);
    expect(onCommit).not.toHaveBeenCalled();
    fireEvent.pointerUp(splitter, { pointerId: 1 });
    expect(onCommit).toHaveBeenCalledWith(800);
    expect(document.body.classList.contains("resizing")).toBe(false);
  });

  it("resets to the default width on a double click", () => {
    const { onCommit, splitter } = setup(700);
    fireEvent.doubleClick(splitter);
    expect(onCommit).toHaveBeenCalledWith(500);
  });
});

describe("trapFocus", () => {
  function dialog(openedFrom?: string) {
    document.body.innerHTML = `
      <button id="outside">outside</button>
      <div id="dialog" tabindex="-1">
        <input id="search" />
        <button id="hidden" hidden>hidden</button>
        <button id="disabled" disabled>disabled</button>
        <div inert><button id="inert">inert</button></div>
        <a id="nohref">no address</a>
        <button id="close">Close</button>
        <a id="restore" href="#">Restore defaults</a>
      </div>`;
    if (openedFrom) document.getElementById(openedFrom)?.focus();
    return trapFocus(document.getElementById("dialog") as HTMLElement);
  }

  const tab = (shiftKey = false) => fireEvent.keyDown(document.activeElement ?? document.body, { key: "Tab", shiftKey });
  const focused = () => document.activeElement?.id;

  it.each([
    ["Tab on the last control goes to the first", "restore", false, "search"],
    ["Shift+Tab on the first goes to the last", "search", true, "restore"],
  ])("%s", (_what, start, shift, end) => {
    const trap = dialog();
    document.getElementById(start)?.focus();
    tab(shift);
    expect(focused()).toBe(end);
    trap.destroy();
  });

  it("lets a Tab between controls pass", () => {
    const trap = dialog();
    document.getElementById("search")?.focus();
    const event = new KeyboardEvent("keydown", { key: "Tab", bubbles: true, cancelable: true });
    document.activeElement?.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(false);
    trap.destroy();
  });

  it("pulls the focus back when it leaves, and stops after destroy", () => {
    const trap = dialog();
    document.getElementById("outside")?.focus();
    expect(focused()).toBe("search");
    trap.destroy();
    document.getElementById("outside")?.focus();
    expect(focused()).toBe("outside");
  });

  it("takes the focus as it opens and gives it back to the opener as it closes", () => {
    const trap = dialog("outside");
    expect(focused()).toBe("search");
    document.getElementById("dialog")?.remove();
    trap.destroy();
    expect(focused()).toBe("outside");
  });

  it("gives the focus of a dialog opened from another dialog back to the first one's opener", () => {
    document.body.innerHTML = `<button id="opener">open</button><div id="palette"><input id="query" /></div>`;
    document.getElementById("opener")?.focus();
    const palette = trapFocus(document.getElementById("palette") as HTMLElement);
    expect(focused()).toBe("query");
    const inner = document.createElement("div");
    inner.innerHTML = `<button id="export">Export</button>`;
    document.body.append(inner);
    const exporting = trapFocus(inner);
    document.getElementById("palette")?.remove();
    palette.destroy();
    expect(focused()).toBe("export");
    inner.remove();
    exporting.destroy();
    expect(focused()).toBe("opener");
  });

  it("leaves a focus that moved on to another control where it is", () => {
    const trap = dialog();
    const elsewhere = document.createElement("button");
    document.body.append(elsewhere);
    trap.destroy();
    elsewhere.focus();
    expect(document.activeElement).toBe(elsewhere);
  });

  it("leaves the focus in another modal dialog", () => {
    const trap = dialog();
    const other = document.createElement("div");
    other.setAttribute("aria-modal", "true");
    other.innerHTML = `<button id="other">other</button>`;
    document.body.append(other);
    document.getElementById("other")?.focus();
    expect(focused()).toBe("other");
    trap.destroy();
  });
});

describe("menu placement and movement", () => {
  it.each([
    ["aligned to the trigger's right edge", 400, 200, 1200, 200],
    ["kept 8 px from the window's right edge", 1200, 200, 1200, 992],
    ["never off the left edge", 100, 200, 1200, 8],
  ])("a dropdown panel is %s", (_what, triggerRight, width, windowWidth, left) => {
    expect(dropdownLeft(triggerRight, width, windowWidth)).toBe(left);
  });

  it.each([
    ["inside", 100, 100, { left: 100, top: 100 }],
    ["past the bottom right corner", 1190, 790, { left: 1012, top: 692 }],
    ["past the top left corner", -20, 2, { left: 8, top: 8 }],
  ])("a context menu at a point %s stays 8 px inside", (_what, x, y, expected) => {
    expect(placeInside(x, y, 180, 100, 1200, 800)).toEqual(expected);
  });

  it.each<[string, number, string, number | null]>([
    ["down from the last wraps to the first enabled", 3, "ArrowDown", 0],
    ["down skips a disabled entry", 0, "ArrowDown", 2],
    ["up from the first wraps to the last", 0, "ArrowUp", 3],
    ["Home jumps to the first enabled", 3, "Home", 0],
    ["End jumps to the last enabled", 0, "End", 3],
    ["another key moves nothing", 0, "a", null],
  ])("%s", (_what, current, key, expected) => {
    expect(nextMenuIndex([true, false, true, true], current, key)).toBe(expected);
  });
});

describe("credits", () => {
  const entry = (name: string, licence: string, authors = "", version = "1.0.0"): CreditEntry => ({
    name,
    version,
    licence,
    authors,
    url: "https://example.org",
    texts: [],
  });

  it.each([
    ["GPL-3.0-only", "GNU GPL 3.0"],
    ["MIT AND GPL-2.0-or-later", "MIT, parts GNU GPL 2.0 or later"],
    ["OFL-1.1", "SIL Open Font License 1.1"],
    ["MIT/Apache-2.0", "MIT OR Apache-2.0"],
    ["  BSD-3-Clause   AND\tMIT ", "BSD-3-Clause AND MIT"],
  ])("shows %s as %s", (expression, name) => {
    expect(licenceName(expression)).toBe(name);
  });

  it("filters by every word over name, licence and authors, updating tab counts", () => {
    const credits = {
      programs: [entry("texlab", "GPL-3.0-only"), entry("latexmk", "GPL-2.0-or-later")],
      interface: [entry("react", "MIT", "Meta")],
      core: [entry("libgit2", "GPL-2.0-only WITH GCC-exception-2.0")],
      data: [entry("Hunspell en_US", "LicenseRef-SCOWL", "Kevin Atkinson")],
      texts: {},
    };
    const counts = creditTabs(credits).map((tab) => tab.entries.filter(({ entry: e }) => passesFilter(e, "gpl")).length);
    expect(counts).toEqual([2, 1, 0]);
    expect(passesFilter(credits.data[0] as CreditEntry, "kevin scowl")).toBe(true);
    expect(passesFilter(credits.data[0] as CreditEntry, "kevin mit")).toBe(false);
  });

  it("sorts libraries by name ignoring case and accents, then by numeric version", () => {
    const sorted = sortLibraries([entry("zlib", "Zlib"), entry("Émoji", "MIT"), entry("emoji", "MIT", "", "1.10.0"), entry("emoji", "MIT", "", "1.9.0")]);
    expect(sorted.map((e) => `${e.name}@${e.version}`)).toEqual(["Émoji@1.0.0", "emoji@1.9.0", "emoji@1.10.0", "zlib@1.0.0"]);
  });
});
