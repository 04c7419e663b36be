import { describe, expect, it } from "vitest";
import { buildMenuModel, recentLabels, tidy, type MenuNode, type MenuState } from "./model";
import { itemScore, paletteScore } from "./score";
import { keywordsFor, paletteItems, rankPalette, type PaletteFacts, type PaletteItem } from "./palette";
import { submenuPlace, topPanelPlace } from "./placement";

describe("paletteScore", () => {
  it.each<[string, string, number | null]>([
    ["sv", "Show version history of this file", 7.67],
    ["sv", "Save all", 4.92],
    ["sa", "Save all", 14.92],
    ["  SA ", "Save all", 14.92],
    ["s a", "Save all", 8.92],
    ["fp", "findInPdf", 7.91],
    ["x", "Save all", null],
    ["las", "Save all", null],
  ])("%j in %j scores %s", (query, text, score) => {
    const result = paletteScore(query, text);
    if (score === null) expect(result).toBeNull();
    else expect(result!.score).toBeCloseTo(score, 5);
  });

  it("scores an empty query 0 with no matches, and reports the matched positions", () => {
    expect(paletteScore("  ", "Anything")).toEqual({ score: 0, matches: [] });
    expect(paletteScore("sv", "Show version")!.matches).toEqual([0, 5]);
  });

  it("lets keywords stand in, two lower and unhighlighted", () => {
    expect(itemScore("dark", "Switch to light theme", "theme appearance dark light")).toEqual({ score: paletteScore("dark", "theme appearance dark light")!.score - 2, matches: [] });
    expect(itemScore("switch", "Switch to light theme", "theme appearance")!.matches).toHaveLength(6);
  });
});

describe("rankPalette", () => {
  const item = (id: string, group: PaletteItem["group"], label: string, keywords?: string): PaletteItem => ({ id, group, label, ...(keywords ? { keywords } : {}), run: () => {} });

  it("puts a word-start match above a scattered one", () => {
    const items = [item("save", "Run", "Save all"), item("sync-file-history", "Run", "Show version history of this file")];
    const ranked = (query: string) => {
      const view = rankPalette(items, query);
      return view.kind === "ranked" ? view.items.map((row) => row.item.label) : [];
    };
    expect(ranked("sv")).toEqual(["Show version history of this file", "Save all"]);
    expect(ranked("sa")[0]).toBe("Save all");
  });

  it("keeps the given order for ties and caps the list", () => {
    const items = Array.from({ length: 70 }, (_, i) => item(`x${i}`, "Files", `file${String(i).padStart(2, "0")}.tex`));
    const view = rankPalette([item("a", "Run", "fil"), ...items.slice(0, 3)], "fil");
    expect(view.kind === "ranked" && view.items.map((row) => row.item.id)).toEqual(["a", "x0", "x1", "x2"]);
    const many = rankPalette(items, "file");
    expect(many.kind === "ranked" && many.items.length).toBe(60);
  });

  it("lists each group under its heading with an empty query, eight of the others at most", () => {
    const items = [
      ...Array.from({ length: 10 }, (_, i) => item(`f${i}`, "Files", `f${i}`)),
      item("r", "Run", "Build now"),
      item("s", "Sections", "Intro"),
    ];
    const view = rankPalette(items, "");
    expect(view.kind === "groups" && view.groups.map((group) => [group.group, group.items.length])).toEqual([
      ["Run", 1],
      ["Sections", 1],
      ["Files", 8],
    ]);
  });
});

const FACTS: PaletteFacts = {
  missing: ["gone.tex"],
  canClose: () => true,
  active: "main.tex",
  dirty: 2,
  problems: false,
  pdf: false,
  researchSpace: false,
  researchLabel: "Show research",
  zoteroLinked: false,
  documentShown: false,
  bibliographyShown: true,
  syncShown: false,
  syncProvider: "Git",
  updaterEnabled: false,
  editorMode: "source",
  dimParagraphs: false,
  previewShown: true,
  spellcheck: true,
  darkTheme: false,
  layoutName: null,
  sectionAtCursor: "Results",
  includeAtCursor: null,
  sections: [{ path: "main.tex", line: 3, label: "Intro" }],
  files: [
    { path: "main.tex", kind: "tex" },
    { path: "fig.png", kind: "image" },
    { path: "refs.bib", kind: "bib" },
  ],
  root: "main.tex",
  recent: ["/home/me/paper", "/home/me/thesis"],
  openFolder: "/home/me/paper",
  chord: (id) => (id === "build" ? "Mod+R" : null),
};

describe("paletteItems", () => {
  const items = paletteItems(FACTS, { run: () => {}, keep: () => {}, close: () => {}, showProblems: () => {}, goTo: () => {}, openFile: () => {}, openProject: () => {} });
  const byLabel = (label: string) => items.find((entry) => entry.label === label);

  it("offers what the project's state calls for", () => {
    expect(byLabel("Keep gone.tex")?.detail).toBe("Save it again from Vask");
    expect(byLabel("Close gone.tex")?.detail).toBe("Moved or deleted outside Vask");
    expect(byLabel("Save all")?.detail).toBe("2 unsaved");
    expect(byLabel("Build now")?.chord).toBe("Mod+R");
    expect(byLabel("Hide bibliography")).toBeTruthy();
    expect(byLabel("Show sync panel")?.detail).toBe("Git");
    expect(byLabel("Turn off spell check")).toBeTruthy();
    expect(byLabel("Switch to dark theme")).toBeTruthy();
    expect(byLabel("Move section to its own file")?.detail).toBe("Results");
    expect(byLabel("Inline included file")?.detail).toBe("File on the cursor line");
    expect(byLabel("Switch to the next editor mode")?.detail).toBe("Blocks mode");
    expect(byLabel("Switch to Source mode")).toBeUndefined();
    expect(byLabel("Show problems")).toBeUndefined();
    expect(byLabel("Fit PDF to width")).toBeUndefined();
  });

  it("leaves Bold and Italic to their chords and the Format menu", () => {
    expect(items.some((entry) => entry.id === "bold" || entry.id === "italic")).toBe(false);
  });

  it("lists sections, files without pictures and other recent projects", () => {
    expect(items.filter((entry) => entry.group !== "Run").map((entry) => [entry.group, entry.id, entry.label, entry.detail])).toEqual([
      ["Sections", "section:main.tex:3", "Intro", "main.tex"],
      ["Files", "file:main.tex", "main.tex", "root"],
      ["Files", "file:refs.bib", "refs.bib", undefined],
      ["Open recent", "recent:/home/me/thesis", "thesis", "~/thesis"],
    ]);
  });

  it.each([
    ["theme", "Switch to dark theme", "theme appearance dark light mode colours colors night Switch between light and dark"],
    ["save", "Save all", undefined],
    ["toggle-comment", "Comment out lines or restore them", "comment uncomment percent hide lines disable"],
  ])("keywords of %s", (id, label, keywords) => {
    expect(keywordsFor(id, label)).toBe(keywords);
  });
});

const STATE: MenuState = {
  chord: (id) => ({ save: "Mod+S", palette: "Mod+K" })[id] ?? null,
  isEnabled: (id) => id !== "pdf-export",
  dialogOpen: false,
  checked: { sidebar: true, document: false, bibliography: false, sync: false, preview: true, focus: false, spellcheck: true, reopenLastProject: true },
  theme: "dark",
  editorMode: "blocks",
  recent: [],
  sync: null,
  updaterEnabled: false,
  windows: false,
};

type Found = Exclude<MenuNode, { kind: "separator" | "submenu" }>;

function find(nodes: readonly MenuNode[], text: string): MenuNode | undefined {
  for (const node of nodes) {
    if (node.kind !== "separator" && node.text === text) return node;
    if (node.kind === "submenu") {
      const inner = find(node.items, text);
      if (inner) return inner;
    }
  }
  return undefined;
}

const texts = (nodes: readonly MenuNode[]) => nodes.map((node) => (node.kind === "separator" ? "-" : node.text));

describe("buildMenuModel", () => {
  it("has the menus in order, Settings last after a separator", () => {
    expect(texts(buildMenuModel(STATE))).toEqual(["File", "Edit", "View", "Build", "Sync", "Help", "-", "Settings"]);
  });

  it("carries chords, ids, checks and enabled states", () => {
    const model = buildMenuModel(STATE);
    expect(find(model, "Save All")).toMatchObject({ id: "save", chord: "Mod+S", enabled: true });
    expect(find(model, "PDF...")).toMatchObject({ id: "pdf-export", enabled: false });
    expect(find(model, "Blocks")).toMatchObject({ id: "editor-mode-blocks", checked: true });
    expect(find(model, "Dark")).toMatchObject({ id: "theme:dark", checked: true });
    expect(find(model, "Quit Vask")).toMatchObject({ id: "quit", chord: "Mod+Q" });
    expect(find(model, "Check for Updates...")).toBeUndefined();
    expect(find(buildMenuModel({ ...STATE, updaterEnabled: true }), "Check for Updates...")).toBeTruthy();
    expect(find(buildMenuModel({ ...STATE, windows: true }), "Exit")).toMatchObject({ id: "quit", chord: null });
  });

  it("disables everything but the always-enabled items while a dialog is open", () => {
    const model = buildMenuModel({ ...STATE, dialogOpen: true });
    expect((find(model, "Save All") as Found).enabled).toBe(false);
    expect((find(model, "Reopen Last Project at Startup") as Found).enabled).toBe(true);
    expect((find(model, "Match System") as Found).enabled).toBe(true);
  });

  it("holds only a disabled Clear Menu in Open Recent without recent projects", () => {
    const recent = find(buildMenuModel(STATE), "Open Recent");
    expect(recent).toEqual({ kind: "submenu", text: "Open Recent", items: [{ kind: "item", id: "clear-recent", text: "Clear Menu", chord: null, enabled: false }] });
  });

  it("labels recent projects of the same name by their holding folder", () => {
    const recent = find(buildMenuModel({ ...STATE, recent: ["/home/me/2024/thesis", "/home/me/drafts/thesis", "/home/me/talk"] }), "Open Recent");
    expect(recent?.kind === "submenu" && texts(recent.items)).toEqual(["thesis (2024)", "thesis (drafts)", "talk", "-", "Clear Menu"]);
    expect(recentLabels(["/a/x"])).toEqual(["x"]);
  });

  it("builds the Sync menu from the provider's terms", () => {
    const sync = (terms: MenuState["sync"]) => {
      const node = buildMenuModel({ ...STATE, sync: terms }).find((entry) => entry.kind === "submenu" && entry.text === "Sync");
      return node?.kind === "submenu" ? texts(node.items) : [];
    };
    expect(sync(null)).toEqual(["Show Sync Panel", "-", "Save a Version...", "Get Changes", "Send Changes", "-", "Show Version History of This File...", "New Branch..."]);
    expect(sync({ save: "Commit", pull: "Pull", push: "Push", remote: false, history: false, branches: false })).toEqual(["Show Sync Panel", "-", "Commit..."]);
  });

  it("drops leading, trailing and doubled separators and empty submenus", () => {
    const sep: MenuNode = { kind: "separator" };
    const one: MenuNode = { kind: "item", id: "a", text: "A", chord: null, enabled: true };
    expect(tidy([sep, one, sep, sep, { kind: "submenu", text: "Empty", items: [sep] }, sep])).toEqual([one]);
  });
});

describe("menu placement", () => {
  it("puts the top panel under the button, at least 8 px from the left", () => {
    expect(topPanelPlace({ left: 2, top: 10, right: 30, bottom: 40 })).toEqual({ left: 8, top: 44 });
  });

  it("opens a submenu to the right, or to the left when it doesn't fit, kept inside vertically", () => {
    const entry = { left: 100, top: 50, right: 300, bottom: 74 };
    expect(submenuPlace(entry, { width: 200, height: 100 }, { width: 1000, height: 800 })).toEqual({ left: 302, top: 44 });
    expect(submenuPlace(entry, { width: 200, height: 100 }, { width: 505, height: 800 })).toEqual({ left: -102, top: 44 });
    expect(submenuPlace({ ...entry, top: 760 }, { width: 200, height: 100 }, { width: 1000, height: 800 }).top).toBe(692);
  });
});
