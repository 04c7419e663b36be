import { describe, expect, it } from "vitest";
import { DefinitionsIndex, sourceSizeLimit } from "./DefinitionsIndex";
import { applyMacroArguments, expandMacros } from "./expand";
import { project } from "./fixtures/project";
import { includedFiles } from "./includes";
import { matchBrace, mathMacros, mergeDefinitions, replaceDefinitionBody, scanDefinitions } from "./scan";

const scan = (text: string) => scanDefinitions({ path: "a.tex", text });
const merged = (text: string) => mergeDefinitions([scan(text)]);

describe("scanning definitions", () => {
  it.each([
    ["\\newcommand{\\R}{\\mathbb{R}}", { name: "R", arity: 0, body: "\\mathbb{R}" }],
    ["\\newcommand\\vect[1]{\\mathbf{#1}}", { name: "vect", arity: 1, body: "\\mathbf{#1}" }],
    ["\\newcommand{\\pt}[2][p]{(#1,#2)}", { name: "pt", arity: 2, optional: "p" }],
    ["\\newcommand{\\e}[1][]{x}", { name: "e", arity: 1, optional: "" }],
    ["\\def\\norm#1{\\lVert #1\\rVert}", { name: "norm", arity: 1, body: "\\lVert #1\\rVert" }],
    ["\\gdef\\pair#1#2{(#1,#2)}", { name: "pair", arity: 2 }],
    ["\\DeclareRobustCommand*{\\x}{\\{a\\}}", { name: "x", body: "\\{a\\}" }],
  ])("%s", (text, expected) => {
    const [found] = scan(text);
    expect(found?.definition).toMatchObject(expected);
  });

  it("records the body's offset and the definition's line", () => {
    const text = "x\n\ny \\newcommand{\\a}{bc}";
    const definition = scan(text)[0]!.definition;
    expect([definition.line, text.slice(definition.offset, definition.offset + 2), definition.path]).toEqual([3, "bc", "a.tex"]);
    expect(definition.optional).toBeUndefined();
  });

  it.each([
    ["a commented-out definition", "% \\newcommand{\\x}{a}", []],
    ["an escaped percent sign", "50\\% \\newcommand{\\x}{a}", ["x"]],
    ["unbalanced braces", "\\newcommand{\\x}{a{b}", []],
  ])("%s", (_name, text, names) => {
    expect(scan(text).map((s) => s.definition.name)).toEqual(names);
  });

  it.each([
    ["\\providecommand keeps an existing definition", "\\newcommand{\\x}{b}\\providecommand{\\x}{a}", "b"],
    ["a later \\renewcommand wins", "\\newcommand{\\x}{b}\\providecommand{\\x}{a}\\renewcommand{\\x}{c}", "c"],
    ["\\providecommand defines a new name", "\\providecommand{\\x}{a}", "a"],
  ])("%s", (_name, text, body) => {
    expect(merged(text).get("x")?.body).toBe(body);
  });

  it("finds the matching brace past escaped braces", () => {
    expect(matchBrace("{a\\}b{c}}d", 0)).toBe(8);
    expect(matchBrace("{a", 0)).toBe(-1);
  });

  it("reads math macros and operators, later ones winning", () => {
    expect(mathMacros("\\newcommand{\\R}{\\mathbb{R}}\\renewcommand\\R{\\mathbf{R}}\\DeclareMathOperator*{\\argmax}{arg\\,max}")).toEqual({
      "\\R": "\\mathbf{R}",
      "\\argmax": "\\operatorname*{arg\\,max}",
    });
  });

  it("replaces the body of the definition that counts", () => {
    const text = "\\newcommand{\\x}{a}\n\\renewcommand{\\x}{bb}\n";
    expect(replaceDefinitionBody(text, "x", "c")).toBe("\\newcommand{\\x}{a}\n\\renewcommand{\\x}{c}\n");
    expect(replaceDefinitionBody(text, "y", "c")).toBeNull();
  });
});

describe("expansion", () => {
  const definitions = merged("\\def\\a{\\b}\\def\\b{c}\\newcommand{\\f}[1]{[#1]}\\newcommand{\\g}[2][d]{#1-#2-#3}");
  it.each([
    ["a chain of argument-less macros with an empty group", "\\a{} x", "c x"],
    ["macros with parameters and unknown names stay", "\\f{y} \\unknown", "\\f{y} \\unknown"],
  ])("%s", (_name, text, expected) => {
    expect(expandMacros(text, definitions)).toBe(expected);
  });

  it("stops after six passes", () => {
    const chain = merged(Array.from({ length: 8 }, (_, i) => `\\def\\m${"abcdefgh"[i]}{\\m${"abcdefghi"[i + 1]}}`).join(""));
    expect(expandMacros("\\ma", chain)).toBe("\\mg");
  });

  it.each([
    ["the arguments in order", "f", ["y"], undefined, "[y]"],
    ["the default of a missing optional argument", "g", ["e"], undefined, "d-e-#3"],
    ["a given optional argument", "g", ["e"], "o", "o-e-#3"],
  ])("substitutes %s", (_name, macro, args, optional, expected) => {
    expect(applyMacroArguments(definitions.get(macro)!, args, optional)).toBe(expected);
  });
});

describe("included files", () => {
  it("resolves inputs and packages against the base folder", () => {
    const text = "\\input{chapters/intro}\\include{../shared/a.tex}\\usepackage[x]{amsmath, notation}\n% \\input{gone}\n\\subfile{}\\input{\\macro}";
    expect(includedFiles(text, "paper/")).toEqual(["paper/chapters/intro.tex", "shared/a.tex", "paper/amsmath.sty", "paper/notation.sty"]);
  });
});

describe("definitions index", () => {
  it("merges in include order and lets unused files lose only by coming later", () => {
    const result = new DefinitionsIndex().update(project, "paper/main.tex");
    expect(result.definitions.get("R")).toMatchObject({ body: "\\mathbf{R}", path: "paper/chapters/intro.tex", line: 1 });
    // Path order puts the unused file last, so it wins without a document scan.
    expect(result.definitions.get("vect")?.path).toBe("paper/unused.tex");
    expect(result.macros["\\argmax"]).toBe("\\operatorname*{arg\\,max}");
  });

  it("answers the same object while nothing that matters changed", () => {
    const index = new DefinitionsIndex();
    const first = index.update(project, "paper/main.tex");
    const edited = new Map(project).set("paper/chapters/intro.tex", "\\renewcommand{\\R}{\\mathbf{R}}\nOther prose.\n");
    expect(index.update(edited, "paper/main.tex")).toBe(first);
    const redefined = new Map(project).set("paper/chapters/intro.tex", "\\renewcommand{\\R}{R}\n");
    expect(index.update(redefined, "paper/main.tex")).not.toBe(first);
  });

  it("lets files the document really includes win over switched-off ones", () => {
    const index = new DefinitionsIndex({
      activeFiles: () => ({ active: ["paper/main.tex", "paper/notation.sty"], inactive: new Map([["paper/unused.tex", "if"]]) }),
    });
    expect(index.update(project, "paper/main.tex").definitions.get("vect")?.path).toBe("paper/notation.sty");
  });

  it("keeps the include-order merge when the scan fails", () => {
    const index = new DefinitionsIndex({
      activeFiles: () => {
        throw new Error("scan failed");
      },
    });
    expect(index.update(project, "paper/main.tex").definitions.get("vect")?.path).toBe("paper/unused.tex");
  });

  it("reads acronyms with later files winning, and ignores files over the size limit", () => {
    const index = new DefinitionsIndex<string>({
      readAcronyms: (text, path): Record<string, string> => (text.includes("acro") ? { api: path } : {}),
    });
    const files = new Map([
      ["main.tex", "\\acro{api}"],
      ["z.tex", "\\acro{api}"],
      ["big.tex", `\\newcommand{\\big}{x}${" ".repeat(sourceSizeLimit)}`],
    ]);
    const result = index.update(files, "main.tex");
    expect([result.acronyms.get("api"), result.definitions.has("big")]).toEqual(["z.tex", false]);
  });

  // A settings file and a macros file that the root reads before the chapters; an unused file
  // whose short verbatim character would otherwise reach every file.
  const files = new Map([
    ["main.tex", "\\input{settings}\n\\input{macros}\n\\begin{document}\n\\input{chapters/one}\n\\end{document}\n"],
    ["settings.tex", "\\lstnewenvironment{code}{}{}\n"],
    ["macros.tex", "\\DefineShortVerb{\\|}\n"],
    ["chapters/one.tex", "\\begin{code}\n{\n\\end{code}\n"],
    ["unused.tex", "\\MakeShortVerb{\\+}\n"],
  ]);

  it.each<[string, string | null, string, { shortVerbs: string; environments: string[] } | null]>([
    ["a chapter gets what the files the root reads define", "main.tex", "chapters/one.tex", { shortVerbs: "|", environments: ["code"] }],
    ["a file does not get its own definitions", "main.tex", "settings.tex", { shortVerbs: "|", environments: [] }],
    ["a file the root does not read", "main.tex", "unused.tex", { shortVerbs: "|", environments: ["code"] }],
    ["without a root every file counts", null, "chapters/one.tex", { shortVerbs: "|+", environments: ["code"] }],
  ])("hands over verbatim definitions: %s", (_name, root, path, expected) => {
    expect(new DefinitionsIndex().update(files, root).verbatim.for(path)).toEqual(expected);
  });

  it("answers a new result when a file's verbatim definitions change, and the same one otherwise", () => {
    const index = new DefinitionsIndex();
    const first = index.update(files, "main.tex");
    expect(index.update(new Map(files).set("settings.tex", "\\lstnewenvironment{code}{}{}\nMore.\n"), "main.tex")).toBe(first);
    const renamed = index.update(new Map(files).set("settings.tex", "\\lstnewenvironment{listing}{}{}\n"), "main.tex");
    expect(renamed.verbatim.for("chapters/one.tex")).toEqual({ shortVerbs: "|", environments: ["listing"] });
  });
});
