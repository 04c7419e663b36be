import { describe, expect, it, vi } from "vitest";
import { planProjectReplace, replaceSummary, searchInSlices, searchProject, searchStatus, searchSteps, type ProjectQuery, type SearchFile, type SearchResult } from "./projectSearch";
import { applyTextEdits, findMatches } from "../editor/find/search";

const query = (search: string, options: Partial<ProjectQuery> = {}): ProjectQuery => ({ search, replace: "", caseSensitive: false, wholeWord: false, regexp: false, ...options });

const FILES: SearchFile[] = [
  { path: "main.tex", text: "\\section{Intro}\nThe cat sat.\nA Cat and a category.\n" },
  { path: "refs.bib", text: "@book{cat, title={Cats}}\n" },
  { path: "empty.tex", text: "nothing here\n" },
];

describe("searchProject", () => {
  const paths = (search: string, options?: Partial<ProjectQuery>) =>
    searchProject(FILES, query(search, options))?.groups.map((group) => [group.path, group.hits.map((hit) => `${hit.line}:${hit.match}`)]);

  it.each<[string, Partial<ProjectQuery>, unknown]>([
    ["cat", {}, [["main.tex", ["2:cat", "3:Cat", "3:cat"]], ["refs.bib", ["1:cat", "1:Cat"]]]],
    ["cat", { caseSensitive: true }, [["main.tex", ["2:cat", "3:cat"]], ["refs.bib", ["1:cat"]]]],
    ["cat", { wholeWord: true }, [["main.tex", ["2:cat", "3:Cat"]], ["refs.bib", ["1:cat"]]]],
    ["c.t\\b", { regexp: true }, [["main.tex", ["2:cat", "3:Cat"]], ["refs.bib", ["1:cat"]]]],
    ["c.t", {}, []],
  ])("finds %j with %j", (search, options, expected) => {
    expect(paths(search, options)).toEqual(expected);
  });

  it("gives nothing for an empty search and marks a bad pattern invalid", () => {
    expect(searchProject(FILES, query(""))).toBeNull();
    expect(searchProject(FILES, query("(", { regexp: true }))).toEqual({ groups: [], total: 0, capped: false, invalid: true });
  });

  it("stops at the cap and reads the status with digit grouping", () => {
    const many: SearchFile[] = [
      { path: "a.tex", text: "a ".repeat(1500) },
      { path: "b.tex", text: "a ".repeat(1500) },
      { path: "c.tex", text: "a" },
    ];
    const result = searchProject(many, query("a"))!;
    expect(result.total).toBe(2000);
    expect(result.capped).toBe(true);
    expect(result.groups.map((group) => [group.path, group.hits.length])).toEqual([["a.tex", 1500], ["b.tex", 500]]);
    expect(searchStatus(result, false, true)).toBe("2,000+ matches in 2 files");
  });

  it("cuts long context to a word and eighty characters", () => {
    const line = `${"lorem ipsum dolor sit amet ".repeat(3)}TARGET${" after".repeat(20)}`;
    const [hit] = searchProject([{ path: "a.tex", text: `  ${line}\nnext` }], query("TARGET", { caseSensitive: true }))!.groups[0]!.hits;
    expect(hit!.before).toBe("...dolor sit amet ");
    expect(hit!.before.length).toBeLessThanOrEqual(21);
    expect(hit!.after).toBe(`${" after".repeat(20).slice(0, 80)}...`);
    expect(hit!.id).toBe("a.tex:83");
  });

  it("shows a match that spans lines up to its line's end", () => {
    const [hit] = searchProject([{ path: "a.tex", text: "one\ntwo" }], query("e\\nt", { regexp: true }))!.groups[0]!.hits;
    expect(hit).toMatchObject({ line: 1, before: "on", match: "e", after: "" });
  });

  it.each<[ReturnType<typeof searchProject>, boolean, boolean, string]>([
    [null, false, false, "Searches .tex, .bib, .sty and .cls files."],
    [null, true, true, "Searching..."],
    [{ groups: [], total: 0, capped: false, invalid: true }, false, true, "Invalid pattern"],
    [{ groups: [], total: 0, capped: false, invalid: false }, false, true, "No matches"],
    [{ groups: [{ path: "a", hits: [] }], total: 1, capped: false, invalid: false }, false, true, "1 match in 1 file"],
  ])("status %#", (result, searching, hasSearch, text) => {
    expect(searchStatus(result, searching, hasSearch)).toBe(text);
  });
});

describe("planProjectReplace", () => {
  it("plans the edits per file and counts them", () => {
    const plan = planProjectReplace(FILES, query("cat", { wholeWord: true, replace: "dog" }));
    expect(plan.map((entry) => [entry.path, entry.edits.length])).toEqual([["main.tex", 2], ["refs.bib", 1]]);
    expect(replaceSummary(plan)).toBe("Replace 3 matches in 2 files?");
    expect(applyTextEdits(plan[0]!.base, plan[0]!.edits)).toBe("\\section{Intro}\nThe dog sat.\nA dog and a category.\n");
  });

  it("uses groups and escapes in regular-expression replacements", () => {
    const plan = planProjectReplace([{ path: "a.tex", text: "x=1, y=2" }], query("(\\w)=(\\d)", { regexp: true, replace: "$2\\t$1 $$ $&" }));
    expect(applyTextEdits(plan[0]!.base, plan[0]!.edits)).toBe("1\tx $ x=1, 2\ty $ y=2");
    expect(replaceSummary([{ path: "a", base: "", edits: [{ from: 0, to: 1, insert: "" }] }])).toBe("Replace 1 match in 1 file?");
  });

  it("plans nothing for a bad pattern", () => {
    expect(planProjectReplace(FILES, query("[", { regexp: true }))).toEqual([]);
  });
});

describe("the plain search's fast path", () => {
  const text = "Ärger über ärger, ÄRGER.\nfoo.bar foo-bar foobar (x) $1 \\emph{a}\n";
  it.each<[string, Partial<ProjectQuery>]>([
    ["ärger", {}],
    ["ärger", { caseSensitive: true }],
    ["foo", { wholeWord: true }],
    ["foo.bar", {}],
    ["(x) $1", {}],
    ["\\emph{", {}],
  ])("finds what the editor's find finds for %j %j", (search, options) => {
    const spec = query(search, options);
    const viaEngine = findMatches(text, spec).matches;
    const viaProject = searchProject([{ path: "a.tex", text }], spec)?.groups[0]?.hits.map((hit) => ({ from: hit.from, to: hit.to })) ?? [];
    expect(viaProject).toEqual(viaEngine);
  });
});

describe("searchInSlices", () => {
  it("hands over partial results between slices and the full result at the end", async () => {
    const files = Array.from({ length: 40 }, (_, i) => ({ path: `f${i}.tex`, text: "word ".repeat(20) }));
    let clock = 0;
    const now = vi.spyOn(performance, "now").mockImplementation(() => (clock += 1));
    const partials: number[] = [];
    const done = await new Promise<SearchResult | null>((resolve) => {
      searchInSlices(searchSteps(files, query("word")), 4, (partial) => partials.push(partial.total), resolve);
    });
    now.mockRestore();
    expect(done?.total).toBe(800);
    expect(partials.length).toBeGreaterThan(1);
    expect(partials).toEqual([...partials].sort((a, b) => a - b));
  });

  it("stops when asked", async () => {
    const files = Array.from({ length: 40 }, (_, i) => ({ path: `f${i}.tex`, text: "word" }));
    let clock = 0;
    const now = vi.spyOn(performance, "now").mockImplementation(() => (clock += 10));
    const onDone = vi.fn();
    const stop = searchInSlices(searchSteps(files, query("word")), 4, () => {}, onDone);
    stop();
    await new Promise((resolve) => setTimeout(resolve, 20));
    now.mockRestore();
    expect(onDone).not.toHaveBeenCalled();
  });
});
