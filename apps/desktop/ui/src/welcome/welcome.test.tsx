import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { addRecent, clearRecent, forgetRecent, readRecent, RECENT_KEY } from "../app/recent";
import { documentKind, projectLocation, projectName } from "./location";
import { ProjectSwitcher } from "./ProjectSwitcher";
import { WelcomeScreen, type WelcomeProps } from "./WelcomeScreen";

afterEach(cleanup);
beforeEach(() => localStorage.clear());

describe("recent projects", () => {
  it("keeps six, newest first, without duplicates", () => {
    for (const n of [1, 2, 3, 4, 5, 6]) addRecent(`/p/${n}`);
    expect(addRecent("/p/7")).toEqual(["/p/7", "/p/6", "/p/5", "/p/4", "/p/3", "/p/2"]);
    expect(addRecent("/p/4")).toEqual(["/p/4", "/p/7", "/p/6", "/p/5", "/p/3", "/p/2"]);
    expect(readRecent()).toEqual(["/p/4", "/p/7", "/p/6", "/p/5", "/p/3", "/p/2"]);
    expect(forgetRecent("/p/7")).toEqual(["/p/4", "/p/6", "/p/5", "/p/3", "/p/2"]);
    expect(clearRecent()).toEqual([]);
    expect(localStorage.getItem(RECENT_KEY)).toBe("[]");
  });

  it.each([
    ["an object", '{"a":"/a"}', []],
    ["a number and a path", '[3, "/a"]', ["/a"]],
    ["broken JSON", "[", []],
    ["more than six", JSON.stringify(["1", "2", "3", "4", "5", "6", "7"]), ["1", "2", "3", "4", "5", "6"]],
  ])("reads %s", (_name, stored, expected) => {
    localStorage.setItem(RECENT_KEY, stored);
    expect(readRecent()).toEqual(expected);
  });

  it.each([
    ["/home/me/papers/thesis", "thesis", "~/papers"],
    ["C:\\Users\\me\\thesis", "thesis", "~"],
    ["/thesis", "thesis", "/"],
    ["/home/me/", "me", "/home"],
    ["/srv/work/paper/", "paper", "/srv/work"],
    ["paper", "paper", ""],
  ])("shows %s as %s in %s", (path, name, location) => {
    expect([projectName(path), projectLocation(path)]).toEqual([name, location]);
  });

  it.each([
    ["Essay.DOCX", "docx"],
    ["notes.md", "markdown"],
    ["notes.mkd", "markdown"],
    ["plain.txt", "markdown"],
    ["paper.pdf", null],
    [".docx", "docx"],
    ["notes.md.pdf", null],
    ["README", null],
  ])("reads %s as %s", (name, kind) => {
    expect(documentKind(name)).toBe(kind);
  });
});

function welcome(overrides: Partial<WelcomeProps> = {}) {
  const props: WelcomeProps = {
    recent: ["/home/me/papers/thesis"],
    busy: false,
    openingTarget: null,
    error: null,
    keys: { newProject: "Ctrl+N", openFolder: "Ctrl+O" },
    onOpen: vi.fn(),
    onCreate: vi.fn(),
    onForget: vi.fn(),
    onImport: vi.fn(),
    ...overrides,
  };
  render(<WelcomeScreen {...props} />);
  return props;
}

const dropOf = (...files: File[]) => ({ dataTransfer: { types: ["Files"], files, dropEffect: "none" } });

describe("the welcome screen", () => {
  it("opens, forgets and creates through its callbacks", () => {
    const props = welcome();
    fireEvent.click(screen.getByRole("button", { name: /^thesis/ }));
    expect(props.onOpen).toHaveBeenCalledWith("/home/me/papers/thesis");
    fireEvent.click(screen.getByRole("button", { name: "Remove thesis from recent projects" }));
    expect(props.onForget).toHaveBeenCalledWith("/home/me/papers/thesis");
    fireEvent.click(screen.getByRole("button", { name: /Open folder/ }));
    expect(props.onOpen).toHaveBeenLastCalledWith();
    expect(screen.getByText(/To import a Word or Markdown file, drop it here\./)).toBeTruthy();
  });

  it("disables its buttons while a project opens and says which", () => {
    welcome({ busy: true, openingTarget: "/home/me/papers/thesis" });
    expect(screen.getByRole("status").textContent).toBe("Opening thesis...");
    for (const button of screen.getAllByRole("button")) expect((button as HTMLButtonElement).disabled).toBe(true);
  });

  it("imports only the first of several dropped files, with an overlay while dragging", () => {
    const props = welcome();
    const area = document.querySelector(".welcome")!;
    fireEvent.dragEnter(area, dropOf());
    expect(screen.getByText("Drop a Word or Markdown file to import it as a new project")).toBeTruthy();
    const first = new File(["a"], "a.docx");
    fireEvent.drop(area, dropOf(first, new File(["b"], "b.md")));
    expect(props.onImport).toHaveBeenCalledTimes(1);
    expect(props.onImport).toHaveBeenCalledWith(first);
    expect(screen.queryByText(/Drop a Word or Markdown file/)).toBeNull();
  });

  it("ignores drops while busy", () => {
    const props = welcome({ busy: true });
    fireEvent.drop(document.querySelector(".welcome")!, dropOf(new File(["a"], "a.docx")));
    expect(props.onImport).not.toHaveBeenCalled();
  });
});

describe("the project switcher", () => {
  function switcher() {
    const props = {
      title: "Thesis",
      current: "/home/me/thesis/",
      recent: ["/home/me/thesis", "/home/me/notes", "/home/me/talk"],
      keys: { newProject: null, openFolder: null, closeProject: null },
      onOpenRecent: vi.fn(),
      onForget: vi.fn(),
      onNewProject: vi.fn(),
      onOpenFolder: vi.fn(),
      onCloseProject: vi.fn(),
    };
    render(<ProjectSwitcher {...props} />);
    return props;
  }

  it("offers no removal of the current project, and Delete on it does nothing", () => {
    const props = switcher();
    fireEvent.click(screen.getByTitle("Switch project"));
    expect(screen.queryByRole("button", { name: "Remove thesis from recent projects" })).toBeNull();
    const current = screen.getByRole("menuitemradio", { checked: true });
    expect(document.activeElement).toBe(current);
    fireEvent.keyDown(current, { key: "Delete" });
    expect(props.onForget).not.toHaveBeenCalled();
    fireEvent.keyDown(current, { key: "ArrowDown" });
    fireEvent.keyDown(document.activeElement!, { key: "Delete" });
    expect(props.onForget).toHaveBeenCalledWith("/home/me/notes");
  });

  it("wraps around with the arrows and acts on a choice", () => {
    const props = switcher();
    fireEvent.keyDown(screen.getByTitle("Switch project"), { key: "ArrowUp" });
    expect(document.activeElement?.textContent).toContain("Close project");
    fireEvent.keyDown(document.activeElement!, { key: "ArrowDown" });
    expect(document.activeElement?.textContent).toContain("thesis");
    fireEvent.click(document.activeElement!);
    expect(props.onOpenRecent).not.toHaveBeenCalled();
    fireEvent.click(screen.getByTitle("Switch project"));
    act(() => fireEvent.click(screen.getByRole("menuitemradio", { name: /talk/ })));
    expect(props.onOpenRecent).toHaveBeenCalledWith("/home/me/talk");
    expect(screen.queryByRole("menu")).toBeNull();
  });
});
