import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { provideSessionFeature } from "../../session/features";
import { ProjectSession } from "../../session/ProjectSession";
import { DIR, FakeDisk } from "../../session/testing";
import { SettingsStore } from "../../settings/store";
import { bibliographyFeature } from "../references/sessionFeature";
import { citingFeature } from "./citingFeature";

provideSessionFeature((session) => bibliographyFeature(session));
provideSessionFeature((session) => citingFeature(session));

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers();
});
afterEach(() => vi.useRealTimers());

const listing = [
  { path: "main.tex", kind: "tex" as const },
  { path: "intro.tex", kind: "tex" as const },
  { path: "refs.bib", kind: "bib" as const },
];

const bib = "@book{knuth, author={Knuth, Donald}, title={TeX}, year=1984}\n@article{lamport, author={Lamport, Leslie and Sartre, J.}, title={L}, year=1994}";

async function open(main: string) {
  const disk = new FakeDisk({ "main.tex": main, "intro.tex": "\\citet{lamport}", "refs.bib": bib }, listing);
  const settings = new SettingsStore();
  settings.update("buildWhileTyping", false);
  const session = await ProjectSession.open(disk, DIR, { settings });
  await session.select("main.tex");
  session.setRoot("main.tex");
  await vi.advanceTimersByTimeAsync(0);
  return session;
}

const command = (name: string, doc = "", from = 0, postnote?: string) => ({ command: name, doc, from, ...(postnote ? { postnote } : {}) });

describe("citations in the project's inline context", () => {
  it("formats in the root file's style with its language, keys numbered in citing order", async () => {
    const session = await open("\\documentclass{IEEEtran}\n\\usepackage[ngerman]{babel}\n\\begin{document}\\cite{knuth}\\input{intro}\\end{document}");
    const context = session.inlineContext;
    expect(context.citation("knuth")).toBe("[1]");
    expect(context.citation("lamport")).toBe("[2]");
    expect(context.citation("nobody")).toBeNull();
    expect(context.citations(["knuth", "lamport"], command("\\cite", "", 0, "3--4"))).toBe("[1], [2, S.\u00A03–4]");
    session.dispose();
  });

  it("names authors for textual commands and counts footnotes for notes styles", async () => {
    const apa = await open("\\documentclass{article}\\usepackage[style=apa]{biblatex}\\begin{document}\\cite{knuth}");
    expect(apa.inlineContext.citation("lamport")).toBe("(Lamport & Sartre, 1994)");
    expect(apa.inlineContext.citations(["lamport"], command("\\citet"))).toBe("Lamport and Sartre (1994)");
    apa.dispose();
    const doc = "\\usepackage{biblatex-chicago}\\begin{document}a\\footnote{x} b\\autocite{knuth}";
    const notes = await open(doc);
    expect(notes.inlineContext.citations(["knuth"], command("\\autocite", doc, doc.indexOf("\\autocite")))).toBe("²");
    notes.dispose();
  });

  it("keeps one context while nothing it answers from changes, and a new one when the style does", async () => {
    const session = await open("\\documentclass{article}\\begin{document}\\cite{knuth}");
    const first = session.inlineContext;
    session.edit("main.tex", "\\documentclass{article}\\begin{document}\\cite{knuth} more words");
    await vi.advanceTimersByTimeAsync(500);
    expect(session.inlineContext).toBe(first);
    session.edit("main.tex", "\\documentclass{article}\\usepackage[style=apa]{biblatex}\\begin{document}\\cite{knuth} more words");
    await vi.advanceTimersByTimeAsync(500);
    expect(session.inlineContext).not.toBe(first);
    expect(session.inlineContext.citation("knuth")).toBe("(Knuth, 1984)");
    const second = session.inlineContext;
    session.edit("main.tex", "\\documentclass{article}\\usepackage[style=apa]{biblatex}\\begin{document}\\cite{lamport,knuth} more words");
    await vi.advanceTimersByTimeAsync(500);
    expect(session.inlineContext).not.toBe(second);
    session.dispose();
  });
});

describe("the project's reference list", () => {
  it("lists the cited entries of the .bib files the root names, in the document's style", async () => {
    const session = await open("\\documentclass{article}\\begin{document}\\cite{knuth}\\input{intro}\\bibliography{refs}\\end{document}");
    const list = session.referenceList;
    expect(list.files).toEqual(["refs.bib"]);
    expect(list.entries.map((entry) => [entry.key, entry.marker])).toEqual([["knuth", "[1]"], ["lamport", "[2]"]]);
    expect(session.referenceList).toBe(list);
    session.edit("main.tex", "\\documentclass{article}\\begin{document}\\nocite{*}\\end{document}");
    session.edit("intro.tex", "");
    await vi.advanceTimersByTimeAsync(500);
    expect(session.referenceList.files).toEqual(["refs.bib"]);
    expect(session.referenceList.entries.map((entry) => entry.key)).toEqual(["knuth", "lamport"]);
    session.dispose();
  });
});
