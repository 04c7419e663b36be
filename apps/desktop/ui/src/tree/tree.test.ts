import { beforeEach, describe, expect, it } from "vitest";
import { allPaths, buildModel, buildRows, expandedKey, folderChanges, folderChangeTitle, treeChangeLabel, keyOutcome, moveExpanded, readExpanded, rowTitle, storeExpanded, typeAheadMatch, type ChangeKind, type FileNode, type Row } from "./model";
import { validateName } from "./names";
import { graphicsCommand, graphicsPaths, inputCommand, maskComments, normalizePath, relativePath, rootFolder } from "./paths";
import { applyEdits, countMovedReferences, findMovedReferences, movedReferencesSummary, touchesRoot, type ReferenceContext } from "./references";

const entries = (...paths: string[]) => paths.map((path) => ({ path: path.replace(/\/$/, ""), folder: path.endsWith("/") }));
const itemPaths = (rows: Row[]) => rows.map((row) => (row.type === "item" ? row.node.path : `<${row.type} in ${row.parent}>`));

describe("path functions", () => {
  it.each([
    ["from the top", "", "a/b.tex", "a/b.tex"],
    ["into a sibling folder", "ch/", "fig/x.png", "../fig/x.png"],
    ["inside the folder", "ch/", "ch/notes.tex", "notes.tex"],
    ["two levels up", "a/b/", "c.tex", "../../c.tex"],
  ])("relativePath %s", (_name, folder, path, expected) => {
    expect(relativePath(folder, path)).toBe(expected);
  });

  it.each([
    ["a/./b//c", "a/b/c"],
    ["a/../b", "b"],
    ["../a", null],
    ["a/../../b", null],
  ])("normalizePath(%s)", (path, expected) => {
    expect(normalizePath(path)).toBe(expected);
  });

  it("masks comments but not escaped percent signs", () => {
    expect(maskComments("a % b\n\\% c % d")).toBe("a    \n\\% c    ");
  });

  it("reads the first graphicspath, ignoring commented ones", () => {
    expect(graphicsPaths("% \\graphicspath{{old/}}\n\\graphicspath{{fig}{ img/ }{}}")).toEqual(["fig/", "img/", ""]);
  });

  it.each([
    ["a tex file from a top root", "ch/notes.tex", "main.tex", [], "\\input{ch/notes}"],
    ["a tex file beside a root in the same folder", "ch/notes.tex", "ch/main.tex", [], "\\input{notes}"],
    ["a png with a pdf twin", "fig/a.png", "main.tex", ["fig/a.png", "fig/a.pdf"], "\\includegraphics{fig/a.png}"],
    ["a lone png", "fig/b.png", "main.tex", ["fig/b.png"], "\\includegraphics{fig/b}"],
    ["an eps keeps its extension", "fig/c.eps", "main.tex", ["fig/c.eps"], "\\includegraphics{fig/c.eps}"],
    ["an svg", "fig/d.svg", "main.tex", ["fig/d.svg"], "\\includesvg{fig/d}"],
  ])("copies %s", (_name, path, root, same, expected) => {
    const command = path.endsWith(".tex") ? inputCommand(path, rootFolder(root)) : graphicsCommand(path, rootFolder(root), same);
    expect(command).toBe(expected);
  });
});

describe("validateName", () => {
  const existing = ["notes.tex", "ch", "ch/intro.tex"];
  it.each([
    ["", "Enter a name."],
    ["a/", "Enter a name."],
    ["/a.tex", "Use a path inside the project."],
    ["a//b", "Use a path inside the project."],
    ["a/../b", "Use a path inside the project."],
    [".git", "Names that start with a dot are hidden."],
    ["a/.hidden", "Names that start with a dot are hidden."],
    ["x:y", "Names can't contain \\ or :."],
    ["a\\b", "Names can't contain \\ or :."],
    ["Notes.TEX", "Notes.TEX already exists."],
    ["CH/Intro.tex", "CH/Intro.tex already exists."],
    ["  a/b.tex  ", null],
  ])("%j gives %j", (value, expected) => {
    expect(validateName(value, existing, null)).toBe(expected);
  });

  it("lets a rename keep its own path or change only its case", () => {
    expect(validateName("notes.tex", existing, "notes.tex")).toBeNull();
    expect(validateName("Notes.tex", existing, "notes.tex")).toBeNull();
  });
});

describe("the tree model", () => {
  it("sorts folders first, digits by value, and hides the root's PDF", () => {
    const top = buildModel(entries("file10.tex", "b/", "Main.TEX", "Main.pdf", "file9.tex", "a/", "a/x.tex", "other.pdf"), "Main.TEX");
    expect(top.children.map((node) => node.name)).toEqual(["a", "b", "file9.tex", "file10.tex", "Main.TEX", "other.pdf"]);
  });

  it("makes parent folders that the listing left out", () => {
    expect(allPaths(buildModel(entries("deep/er/x.tex"), null))).toEqual(["deep", "deep/er", "deep/er/x.tex"]);
  });

  it("lists expanded folders' children, an empty row, and the draft in its folder", () => {
    const top = buildModel(entries("a/", "a/x.tex", "e/", "z.tex"), null);
    const expanded = new Set(["a", "e"]);
    expect(itemPaths(buildRows(top, expanded, null))).toEqual(["a", "a/x.tex", "e", "<empty in e>", "z.tex"]);
    const draft = { kind: "file" as const, parent: "e", value: "", error: null, busy: false };
    expect(itemPaths(buildRows(top, expanded, draft))).toEqual(["a", "a/x.tex", "e", "<draft in e>", "z.tex"]);
    const topDraft = { kind: "folder" as const, parent: "", value: "", error: null, busy: false };
    expect(itemPaths(buildRows(top, new Set(), topDraft))).toEqual(["<draft in >", "a", "e", "z.tex"]);
  });

  it("gives each item its level, position and sibling count", () => {
    const rows = buildRows(buildModel(entries("a/", "a/x.tex", "a/y.tex"), null), new Set(["a"]), null);
    expect(rows.map((row) => (row.type === "item" ? [row.depth, row.position, row.size] : null))).toEqual([
      [0, 1, 1],
      [1, 1, 2],
      [1, 2, 2],
    ]);
  });
});

describe("expanded folders in local storage", () => {
  beforeEach(() => localStorage.clear());

  it("stores the set sorted under the project's key and reads it back", () => {
    storeExpanded("/p", new Set(["b", "a/c", "a"]));
    expect(localStorage.getItem(expandedKey("/p"))).toBe('["a","a/c","b"]');
    expect([...readExpanded("/p")]).toEqual(["a", "a/c", "b"]);
    expect(readExpanded("/other").size).toBe(0);
  });

  it.each([
    ["an object", '{"a":1}', []],
    ["a broken text", "[", []],
    ["entries that aren't strings", '["a", 3, null, "b"]', ["a", "b"]],
  ])("ignores %s", (_name, stored, expected) => {
    localStorage.setItem(expandedKey("/p"), stored);
    expect([...readExpanded("/p")]).toEqual(expected);
  });

  it("moves the folders under a moved path", () => {
    expect([...moveExpanded(new Set(["fig", "fig/sub", "figures"]), "fig", "img/fig")]).toEqual(["img/fig", "img/fig/sub", "figures"]);
  });
});

describe("keyboard movement", () => {
  const top = buildModel(entries("a/", "a/x.tex", "b/", "b/y.tex", "z.tex"), null);
  const rows = buildRows(top, new Set(["a"]), null);
  it.each([
    ["Down from the last item stays", "z.tex", "Down", null],
    ["Up from the first item stays", "a", "Up", null],
    ["Down goes into an expanded folder", "a", "Down", { focus: "a/x.tex" }],
    ["Home", "z.tex", "Home", { focus: "a" }],
    ["End", "a", "End", { focus: "z.tex" }],
    ["Right expands a collapsed folder", "b", "Right", { expand: "b" }],
    ["Right enters an expanded folder", "a", "Right", { focus: "a/x.tex" }],
    ["Right on a file does nothing", "z.tex", "Right", null],
    ["Left collapses an expanded folder", "a", "Left", { collapse: "a" }],
    ["Left goes to the parent", "a/x.tex", "Left", { focus: "a" }],
    ["Left at the top does nothing", "z.tex", "Left", null],
  ] as const)("%s", (_name, focused, key, expected) => {
    expect(keyOutcome(rows, focused, key)).toEqual(expected);
  });

  it("type-ahead moves on with one letter and stays with a longer text, wrapping around", () => {
    const flat = buildRows(buildModel(entries("alpha.tex", "beta.tex", "bib.bib", "zeta.tex"), null), new Set(), null);
    expect(typeAheadMatch(flat, "beta.tex", "b")).toBe("bib.bib");
    expect(typeAheadMatch(flat, "bib.bib", "b")).toBe("beta.tex");
    expect(typeAheadMatch(flat, "beta.tex", "be")).toBe("beta.tex");
    expect(typeAheadMatch(flat, "zeta.tex", "AL")).toBe("alpha.tex");
    expect(typeAheadMatch(flat, "zeta.tex", "q")).toBeNull();
  });
});

describe("change marks", () => {
  const status = new Map<string, ChangeKind>([
    ["ch/a.tex", "untracked"],
    ["ch/b.tex", "deleted"],
    ["ch/c.tex", "ignored"],
    ["x/y.tex", "conflicted"],
  ]);
  it("sums a folder's changes with the strongest kind, leaving ignored files out", () => {
    const folders = folderChanges(status);
    expect(folders.get("ch")).toEqual({ count: 2, status: "modified" });
    expect(folders.get("x")).toEqual({ count: 1, status: "conflicted" });
    expect(folders.get("none")).toBeUndefined();
  });

  it.each<[string, [string, ChangeKind][], Record<string, { count: number; status: ChangeKind }>, Record<string, string>]>([
    ["a deletion beats a new file and counts as modified", [["a/d.tex", "deleted"], ["a/n.tex", "untracked"]], { a: { count: 2, status: "modified" } }, { a: "Contains 2 changed files" }],
    ["the first file sets the status, a later one only with a higher rank", [["a/r.tex", "renamed"], ["a/m.tex", "modified"], ["a/n.tex", "added"]], { a: { count: 3, status: "renamed" } }, {}],
    ["a conflict anywhere below wins", [["a/b/c.tex", "conflicted"], ["a/x.tex", "modified"]], { a: { count: 2, status: "conflicted" }, "a/b": { count: 1, status: "conflicted" } }, { a: "Contains conflicts", "a/b": "Contains conflicts" }],
    ["top-level files mark no folder", [["main.tex", "modified"]], {}, {}],
    ["one file", [["a/b.tex", "added"]], { a: { count: 1, status: "added" } }, { a: "Contains 1 changed file" }],
  ])("marks folders: %s", (_name, kinds, expected, titles) => {
    const folders = folderChanges(new Map(kinds));
    expect(Object.fromEntries(folders)).toEqual(expected);
    for (const [folder, title] of Object.entries(titles)) expect(folderChangeTitle(folders.get(folder)!)).toBe(title);
  });

  it.each<[ChangeKind, string]>([
    ["modified", "Edited"],
    ["added", "Added"],
    ["untracked", "New"],
    ["deleted", "Deleted"],
    ["renamed", "Renamed"],
    ["conflicted", "Conflict"],
  ])("labels a %s file %s", (kind, label) => {
    expect(treeChangeLabel(kind)).toBe(label);
  });

  it("titles rows with their change", () => {
    const top = buildModel(entries("ch/a.tex", "x/y.tex"), null);
    const [ch, x] = top.children as [FileNode, FileNode];
    const folders = folderChanges(status);
    expect(rowTitle(ch, status, folders)).toBe("ch\nContains 2 changed files");
    expect(rowTitle(x, status, folders)).toBe("x\nContains conflicts");
    expect(rowTitle(ch.children[0]!, status, folders)).toBe("ch/a.tex\nNew");
  });
});

describe("references after a move", () => {
  const context = (paths: string[], text = "", rootDir = ""): ReferenceContext => ({
    rootDir,
    graphicsPaths: graphicsPaths(text),
    exists: (path) => paths.includes(path),
  });

  it.each([
    ["a folder move keeps the missing extension", "\\includegraphics{fig/plot}", { from: "fig", to: "images/fig" }, "\\includegraphics{images/fig/plot}"],
    ["a graphicspath argument is rewritten from the root", "\\graphicspath{{fig/}}\n\\includegraphics[width=3cm]{plot}", { from: "fig", to: "images/fig" }, "\\graphicspath{{fig/}}\n\\includegraphics[width=3cm]{images/fig/plot}"],
    ["a move within the graphics folder stays relative to it", "\\graphicspath{{fig/}}\n\\includegraphics{plot}", { from: "fig/plot.pdf", to: "fig/sub/plot.pdf" }, "\\graphicspath{{fig/}}\n\\includegraphics{sub/plot}"],
    ["an explicit extension is kept", "\\includegraphics{ fig/plot.pdf }", { from: "fig/plot.pdf", to: "plots/p.pdf" }, "\\includegraphics{ plots/p.pdf }"],
    ["an input without extension", "\\input{ch/intro}", { from: "ch", to: "parts" }, "\\input{parts/intro}"],
    ["an include", "\\include*{ch/intro}", { from: "ch/intro.tex", to: "intro.tex" }, "\\include*{intro}"],
    ["a comment is left alone", "% \\input{ch/intro}\n", { from: "ch", to: "parts" }, "% \\input{ch/intro}\n"],
    ["an argument with a macro is left alone", "\\input{\\dir/intro}", { from: "ch", to: "parts" }, "\\input{\\dir/intro}"],
    ["an argument with # is left alone", "\\input{ch/#1}", { from: "ch", to: "parts" }, "\\input{ch/#1}"],
  ])("%s", (_name, text, move, expected) => {
    const ctx = context(["fig/plot.pdf", "ch/intro.tex", "main.tex"], text);
    expect(applyEdits(text, findMovedReferences(text, move, ctx))).toBe(expected);
  });

  it("resolves arguments against a root inside a folder", () => {
    const text = "\\input{chapters/one}";
    const ctx = context(["paper/main.tex", "paper/chapters/one.tex"], text, "paper/");
    expect(applyEdits(text, findMovedReferences(text, { from: "paper/chapters", to: "paper/parts" }, ctx))).toBe("\\input{parts/one}");
  });

  it("counts the references per file and words the notice", () => {
    const ctx = context(["fig.png", "a.tex", "b.tex"]);
    const move = { from: "fig.png", to: "img/fig.png" };
    const counts = countMovedReferences(
      [
        ["a.tex", "\\includegraphics{fig}"],
        ["b.tex", "\\includegraphics{fig.png} \\includegraphics{fig}"],
        ["c.tex", "nothing"],
      ],
      move,
      ctx,
    );
    expect(counts).toEqual([
      { path: "a.tex", count: 1 },
      { path: "b.tex", count: 2 },
    ]);
    expect(movedReferencesSummary(counts, "fig.png")).toBe("3 references in 2 files use the old path of fig.png.");
    expect(movedReferencesSummary([{ path: "a.tex", count: 1 }], "fig.png")).toBe("1 reference in a.tex uses the old path of fig.png.");
  });

  it("knows when a move takes the root along", () => {
    expect(touchesRoot({ from: "paper", to: "p" }, "paper/main.tex")).toBe(true);
    expect(touchesRoot({ from: "fig", to: "img" }, "main.tex")).toBe(false);
  });
});
