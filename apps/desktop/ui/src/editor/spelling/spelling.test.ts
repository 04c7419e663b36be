import { readFileSync } from "node:fs";
import { EditorSelection, EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { latexSupport } from "../grammar/language";
import { createChecker, type SpellChecker } from "./checker";
import { createSpellWorkerClient, type WorkerLike } from "./client";
import { spellChecking, spellingReset } from "./index";
import { spellLanguageOf } from "./language";
import { personalKey, readPersonalWords } from "./personal";
import type { FromWorker, ToWorker } from "./protocol";
import { ProjectSpelling, type SpellingService } from "./service";
import { spellWorkerHandler } from "./handler";
import { proseWords } from "./words";
import { finishParse, parsedState } from "../testing";

const dictionary = (name: string) => ({
  aff: readFileSync(`node_modules/${name}/index.aff`, "utf8"),
  dic: readFileSync(`node_modules/${name}/index.dic`, "utf8"),
});

describe("language choice", () => {
  it.each([
    ["british babel", "\\usepackage[british]{babel}", "en-GB"],
    ["the last option decides", "\\usepackage[main=english,ngerman]{babel}", null],
    ["english keeps an earlier uk", "\\documentclass[uk]{article}\n\\usepackage[english]{babel}", "en-GB"],
    ["no language options", "\\documentclass{article}\n\\usepackage{amsmath}", "en-US"],
    ["american after british", "\\usepackage[british,american]{babel}", "en-US"],
    ["polyglossia with a variant", "\\setdefaultlanguage[variant=british]{english}", "en-GB"],
    ["polyglossia in French", "\\setmainlanguage{french}", null],
    ["a package without options does not count", "\\usepackage{ngerman}", "en-US"],
    ["options in the body are not read", "\\begin{document}\\usepackage[french]{babel}", "en-US"],
  ])("%s", (_name, text, expected) => {
    expect(spellLanguageOf(text)).toBe(expected);
  });
});

const stateOf = (doc: string): EditorState => parsedState({ doc, extensions: latexSupport() });
const words = (doc: string) => proseWords(stateOf(doc), 0, doc.length).map((w) => w.text);

describe("prose words", () => {
  it.each([
    ["plain prose", "The quick fox.", ["The", "quick", "fox"]],
    ["math, comments and verbatim", "a word $x + yy$ \\[zz\\] % hidden\n\\verb|code| \\begin{verbatim}\nabc\n\\end{verbatim} end", ["word", "end"]],
    ["citation and reference arguments", "see \\cite[p. 3]{knuth84} and \\ref{fig:plot}", ["see", "and"]],
    [
      "citation keys after optional arguments with ties, commands, braces or two of them",
      "see \\cite[p.~5]{knuthbook} \\citep[see][Chapter~2]{lamportbook} \\parencite[\\S 3]{bringhurstbook} \\cite[{a}]{kb} ok",
      ["see", "Chapter", "ok"],
    ],
    ["a group after prose is no argument of the command before it", "\\textbf{bold} then {grouped words}", ["bold", "then", "grouped", "words"]],
    ["the address of \\href, not its text", "\\href{https://example.org}{click here}", ["click", "here"]],
    ["the first two arguments of \\addcontentsline", "\\addcontentsline{toc}{section}{Summary}", ["Summary"]],
    ["a skipped environment and its starred form", "\\begin{align*}\nfoo\n\\end{align*}\\begin{tabular}{ll}cell\\end{tabular} ok", ["ok"]],
    ["the options of an environment", "\\begin{figure}[htbp]\nCaption text\n\\end{figure}", ["Caption", "text"]],
    ["the preamble and package lines", "\\documentclass[british]{article}\n\\title{Wrld}\n\\begin{document}\nbody\\usepackage[foo]{bar}\n\\end{document}", ["body"]],
    ["inner capitals and single letters", "LaTeX arXiv PDFs a I fine", ["fine"]],
    ["file names, addresses and dotted names", "main.tex user@host a/b x_y text\\_more e.g. etc... next", ["etc", "next"]],
    ["words touching digits", "abc1 2def ok", ["ok"]],
    ["trailing apostrophes", "the authors' editor's don’t", ["the", "authors", "editor's", "don’t"]],
    ["capitalised names in a titlepage", "\\begin{titlepage}Smith smtih\\end{titlepage} Smith", ["smtih", "Smith"]],
    ["the author part of a bibliography entry", "\\begin{thebibliography}{9}\\bibitem{k} Knuth Dnald\\newblock The Book\\end{thebibliography}", ["The", "Book"]],
  ])("%s", (_name, doc, expected) => {
    expect(words(doc)).toEqual(expected);
  });

  it("keeps only words that overlap the range", () => {
    const doc = "alpha beta gamma";
    expect(proseWords(stateOf(doc), 7, 9).map((w) => [w.text, w.from, w.to])).toEqual([["beta", 6, 10]]);
  });
});

describe("dictionary check", () => {
  let us: SpellChecker;
  beforeAll(() => {
    const { aff, dic } = dictionary("dictionary-en");
    us = createChecker(aff, dic, ["Vaskworld"]);
  });

  it.each([
    ["ordinary words", ["the", "editor", "colour"], ["colour"]],
    ["apostrophes are judged alike", ["don't", "don’t", "dont'x"], ["dont'x"]],
    ["a possessive of a known word", ["editor's", "zzqx's"], ["zzqx's"]],
    ["capitalised at the start of a sentence", ["The", "Editor"], []],
    ["technical and personal words", ["LaTeX", "biblatex", "Vaskworld"], []],
    ["duplicates once, in first-seen order", ["qwzx", "the", "qwzx", "zzkq"], ["qwzx", "zzkq"]],
  ])("%s", (_name, input, wrong) => {
    expect(us.check(input)).toEqual(wrong);
  });

  it("suggests at most six corrections, best first, and accepts added words", () => {
    const suggestions = us.suggest("speling");
    expect(suggestions.length).toBeLessThanOrEqual(6);
    expect(suggestions).toContain("spelling");
    us.add("glorptastic");
    expect(us.check(["glorptastic"])).toEqual([]);
  });

  it("uses the British word list for en-GB", () => {
    const { aff, dic } = dictionary("dictionary-en-gb");
    expect(createChecker(aff, dic, []).check(["colour", "color"])).toEqual(["color"]);
  });
});

// A worker that runs the real handler in process, with the dictionary loaded from disk.
function fakeWorker(load?: () => Promise<{ aff: string; dic: string }>) {
  const sent: ToWorker[] = [];
  const worker: WorkerLike & { terminated: boolean } = {
    onmessage: null,
    terminated: false,
    postMessage(message) {
      sent.push(message);
      void handle(message);
    },
    terminate() {
      this.terminated = true;
    },
  };
  const handle = spellWorkerHandler(
    (message: FromWorker) => worker.onmessage?.({ data: message } as MessageEvent<FromWorker>),
    load ?? (async () => dictionary("dictionary-en")),
  );
  return { worker, sent };
}

describe("spell worker client", () => {
  it("initialises first, numbers requests from 1 and matches answers by id", async () => {
    const { worker, sent } = fakeWorker();
    const client = createSpellWorkerClient("en-US", ["mywrd"], () => worker);
    const [checked, suggested] = await Promise.all([client.check(["mywrd", "helo", "the"]), client.suggest("helo")]);
    expect(sent.slice(0, 3)).toEqual([
      { type: "init", language: "en-US", personal: ["mywrd"] },
      { type: "check", id: 1, words: ["mywrd", "helo", "the"] },
      { type: "suggest", id: 2, word: "helo" },
    ]);
    expect([...checked]).toEqual(["helo"]);
    expect(suggested).toContain("hello");
    client.add("helo");
    expect([...(await client.check(["helo"]))]).toEqual([]);
  });

  it("answers open requests with nothing when disposed, and leaves them open after a failed load", async () => {
    const { worker } = fakeWorker(() => Promise.reject(new Error("no dictionary")));
    const client = createSpellWorkerClient("en-GB", [], () => worker);
    const check = client.check(["helo"]);
    const suggest = client.suggest("helo");
    const settled = vi.fn();
    void check.then(settled);
    await new Promise((resolve) => setTimeout(resolve, 10));
    expect(settled).not.toHaveBeenCalled();
    client.dispose();
    expect([[...(await check)], await suggest, worker.terminated]).toEqual([[], [], true]);
  });
});

describe("project spelling", () => {
  afterEach(() => window.localStorage.clear());

  it("follows the setting and the root's language, and stores added words sorted", () => {
    const inputs = { on: true, setting: "auto" as "auto" | "en-US" | "en-GB", root: "\\usepackage[british]{babel}" as string | null };
    const started: WorkerLike[] = [];
    const spelling = new ProjectSpelling(
      { spellcheck: () => inputs.on, spellLanguage: () => inputs.setting, rootText: () => inputs.root },
      () => {
        const { worker } = fakeWorker();
        started.push(worker);
        return worker;
      },
    );
    expect([spelling.refresh(), spelling.language, spelling.refresh()]).toEqual([true, "en-GB", false]);
    window.localStorage.setItem(personalKey, JSON.stringify(["zeta"]));
    spelling.service!.add("alpha");
    expect(readPersonalWords()).toEqual(["alpha", "zeta"]);
    inputs.root = "\\usepackage[french]{babel}";
    expect([spelling.refresh(), spelling.service, spelling.language]).toEqual([true, null, null]);
    inputs.setting = "en-US";
    inputs.on = false;
    expect(spelling.refresh()).toBe(false);
    inputs.on = true;
    expect([spelling.refresh(), spelling.language, started.length]).toEqual([true, "en-US", 2]);
  });

  it.each([["not json", "{"], ["not a list", '{"a":1}'], ["not strings", "[1,2]"]])("reads %s as no words", (_name, stored) => {
    window.localStorage.setItem(personalKey, stored);
    expect(readPersonalWords()).toEqual([]);
  });
});

describe("spell extension", () => {
  let view: EditorView | null = null;
  afterEach(() => {
    view?.destroy();
    view = null;
    vi.useRealTimers();
    document.body.innerHTML = "";
  });

  function service(wrong: string[]) {
    const asked: string[][] = [];
    const added: string[] = [];
    const spelling: SpellingService = {
      check: async (list) => {
        asked.push([...list]);
        return new Set(list.filter((w) => wrong.includes(w)));
      },
      suggest: async (word) => (word === "helo" ? ["hello", "halo"] : []),
      add: (word) => added.push(word),
    };
    return { spelling, asked, added };
  }

  async function settle() {
    await vi.advanceTimersByTimeAsync(300);
  }

  function make(doc: string, spelling: SpellingService | null, cursor = 0) {
    vi.useFakeTimers();
    view = new EditorView({
      state: EditorState.create({
        doc,
        selection: EditorSelection.cursor(cursor),
        extensions: [latexSupport(), spellChecking(() => spelling)],
      }),
      parent: document.body,
    });
    finishParse(view);
    return view;
  }
  const marked = () => [...document.querySelectorAll(".cm-misspelled")].map((e) => e.textContent);

  it("asks about each visible word once and underlines the misspelled ones", async () => {
    const { spelling, asked } = service(["helo", "wrld"]);
    const v = make("helo wrld \\cite{helo} helo", spelling);
    await settle();
    expect(asked).toEqual([["helo", "wrld"]]);
    expect(marked()).toEqual(["helo", "wrld", "helo"]);
    v.dispatch({ changes: { from: v.state.doc.length, insert: " again" } });
    await settle();
    expect(asked).toEqual([["helo", "wrld"], ["again"]]);
  });

  it("does not underline the word at the caret while the editor has focus", async () => {
    const { spelling } = service(["helo"]);
    const v = make("helo there", spelling, 2);
    v.focus();
    await settle();
    expect([v.hasFocus, marked()]).toEqual([true, []]);
    v.contentDOM.blur();
    await settle();
    expect(marked()).toEqual(["helo"]);
  });

  it("draws nothing without a service", async () => {
    make("helo", null);
    await settle();
    expect(marked()).toEqual([]);
  });

  it("fixes a word from the menu and accepts an added word", async () => {
    const { spelling, added } = service(["helo", "wrld"]);
    const v = make("helo wrld", spelling);
    await settle();
    const mark = document.querySelector(".cm-misspelled")!;
    v.posAtCoords = () => 1;
    const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
    mark.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
    await settle();
    const items = [...document.querySelectorAll(".cm-spellMenu .cm-spellItem")].map((e) => e.textContent);
    expect(items).toEqual(["hello", "halo", "Add “helo” to dictionary"]);
    document.querySelector(".cm-spellItem")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true }));
    expect(v.state.doc.toString()).toBe("hello wrld");
    expect(document.querySelector(".cm-spellMenu")).toBeNull();

    v.posAtCoords = () => 7;
    document.querySelector(".cm-misspelled")!.dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true }));
    await settle();
    expect(document.querySelector(".cm-spellEmpty")?.textContent).toBe("No suggestions");
    document.querySelector(".cm-spellAdd")!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true }));
    expect(added).toEqual(["wrld"]);
    await settle();
    expect(marked()).toEqual([]);
  });

  it("leaves the browser's menu on an unmarked word", async () => {
    const { spelling } = service([]);
    const v = make("fine words", spelling);
    await settle();
    v.posAtCoords = () => 1;
    const event = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
    v.contentDOM.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(false);
  });

  it("asks again after a reset", async () => {
    const { spelling, asked } = service(["helo"]);
    const v = make("helo", spelling);
    await settle();
    v.dispatch({ effects: spellingReset.of(null) });
    await settle();
    expect(asked).toEqual([["helo"], ["helo"]]);
  });
});

describe("project spelling without a worker", () => {
  it("has no service when the worker cannot start", () => {
    const spelling = new ProjectSpelling({ spellcheck: () => true, spellLanguage: () => "auto", rootText: () => "" }, () => {
      throw new Error("workers are not available");
    });
    expect([spelling.refresh(), spelling.service, spelling.language]).toEqual([true, null, null]);
  });
});
