import { describe, expect, it } from "vitest";
import { NodeProp, TreeFragment, type Tree } from "@lezer/common";
import { latexParser, latexSupport } from "./language";
import { verbatimDefinitionsIn } from "./tokens";

const tree = (text: string) => latexParser.parse(text).toString();
const nameGroup = `EnvNameGroup("{",EnvName(Text),"}")`;
const begin = `Begin(BeginCommand,${nameGroup})`;
const end = `End(EndCommand,${nameGroup})`;

describe("LaTeX grammar", () => {
  it.each([
    ["an empty document", "", "Document"],
    ["a command with a starred name, an optional argument and a group", "\\section*[short]{Title}",
      `Document(Command(CommandName),Text,Group("{",Text,"}"))`],
    ["control symbols, which are never comments", "a\\% b\\\\ \\{",
      "Document(Text,Command(CommandName),Text,Command(CommandName),Text,Command(CommandName))"],
    ["a comment up to the line end", "x % note\ny", "Document(Text,Comment,Text)"],
    ["specials", "a&b^c_d~e#", "Document(Text,Special,Text,Special,Text,Special,Text,Special,Text,Special)"],
    ["an environment whose names differ", "\\begin{a}x\\end{b}", `Document(Environment(${begin},Text,${end}))`],
    ["nested environments", "\\begin{a}\\begin{b}\\end{b}\\end{a}",
      `Document(Environment(${begin},Environment(${begin},${end}),${end}))`],
    ["\\begin* as a plain command", "\\begin*{a}", `Document(Command(CommandName),Group("{",Text,"}"))`],
    ["a longer control word beginning with begin", "\\beginning", "Document(Command(CommandName))"],
    ["inline math", "$x$", "Document(InlineMath(MathShift,Text,MathShift))"],
    ["inline math in parentheses", "\\(x\\)", "Document(InlineMath(MathOpen,Text,MathClose))"],
    ["display math between doubled dollars", "$$x$$", "Document(DisplayMath(DisplayShift,Text,DisplayShift))"],
    ["display math in brackets", "\\[x\\]", "Document(DisplayMath(MathOpen,Text,MathClose))"],
    ["inline math ended by a blank line", "$a\n\nb",
      "Document(InlineMath(MathShift,Text),Text)"],
    ["inline math ended by a blank line holding spaces", "$a\n \t\nb",
      "Document(InlineMath(MathShift,Text),Text)"],
    ["inline math across a single line break", "$a\nb$", "Document(InlineMath(MathShift,Text,MathShift))"],
    ["display math across a blank line", "$$a\n\nb$$", "Document(DisplayMath(DisplayShift,Text,DisplayShift))"],
    ["math inside text inside math", "$\\text{$y$}$",
      `Document(InlineMath(MathShift,Command(CommandName),Group("{",InlineMath(MathShift,Text,MathShift),"}"),MathShift))`],
    ["an environment inside math", "$$\\begin{aligned}x\\end{aligned}$$",
      `Document(DisplayMath(DisplayShift,Environment(${begin},Text,${end}),DisplayShift))`],
    ["a verbatim environment as one token", "\\begin{verbatim}$x{\\end{verbatim}y", "Document(VerbatimEnvironment,Text)"],
    ["a starred verbatim environment", "\\begin{verbatim*}x\\end{verbatim*}", "Document(VerbatimEnvironment)"],
    ["an unterminated verbatim environment running to the end", "\\begin{lstlisting}\n$x\n\\end{verbatim}\n}",
      "Document(VerbatimEnvironment)"],
    ["a verbatim name with a space as a normal environment", "\\begin{ verbatim}x\\end{ verbatim}",
      `Document(Environment(${begin},Text,${end}))`],
    ["\\verb with a star", "\\verb*|a b|", "Document(VerbCommand)"],
    ["\\verb with a brace delimiter", "\\verb{a$}", "Document(VerbCommand)"],
    ["\\verb with a space delimiter", "\\verb a", "Document(Command(CommandName),Text)"],
    ["\\verb at the end of a line", "\\verb\nx", "Document(Command(CommandName),Text)"],
    ["\\verb whose delimiter does not close on the line", "\\verb|a\n|", "Document(Command(CommandName),Text)"],
    ["a longer control word beginning with verb", "\\verbatimfont|x|", "Document(Command(CommandName),Text)"],
    ["\\mintinline with its language", "\\mintinline{python}{x=1}", "Document(VerbCommand)"],
    ["\\mintinline broken by a line break", "\\mintinline{python\n}|x|",
      `Document(Command(CommandName),Group("{",Text,"}"),Text)`],
    ["\\lstinline with a bracket delimiter that does not close", "\\lstinline[opts]|x|",
      "Document(Command(CommandName),Text)"],
    ["\\verb inside a group inside math", "$\\text{\\verb|$|}$",
      `Document(InlineMath(MathShift,Command(CommandName),Group("{",VerbCommand,"}"),MathShift))`],
    ["no verbatim directly inside math", "$\\verb|x|$", "Document(InlineMath(MathShift,Command(CommandName),Text,MathShift))"],
    ["\\( and \\) as math inside a group", "\\text{\\(x\\)}", `Document(Command(CommandName),Group("{",InlineMath(MathOpen,Text,MathClose),"}"))`],
  ])("parses %s", (_name, text, expected) => {
    expect(tree(text)).toBe(expected);
  });

  // Each pattern is from a document that compiles; the text after it must read as usual.
  const after = "\n\\section{After} $x$";
  const afterTree = `Command(CommandName),Group("{",Text,"}"),Text,InlineMath(MathShift,Text,MathShift)`;
  it.each([
    ["an environment opened in a macro body", "\\newcommand{\\be}{\\begin{equation}}", "OpenEnvironment"],
    ["an environment closed in a macro body", "\\newcommand{\\ee}{\\end{equation}}", "End"],
    ["an environment whose code opens and closes a list", "\\newenvironment{x}{\\begin{itemize}}{\\end{itemize}}", "End"],
    ["a key that closes a picture", "\\keys{post={\\end{tikzpicture}}}", "End"],
    ["math column types", "\\begin{tabular}{>{$}c<{$}}x\\end{tabular}", "Environment"],
    ["a math column in brackets", "\\begin{tblr}{colspec={Q[r,$]Q[l]}}x\\end{tblr}", "Environment"],
    ["a display math column in brackets", "\\begin{tblr}{colspec={Q[r,$$]Q[l]}}x\\end{tblr}", "Environment"],
    ["a column type whose code opens math before a command", "\\newcolumntype{M}{>{$\\displaystyle}c<{$}}", "Group"],
    ["a column type whose code is \\( and \\)", "\\newcolumntype{C}{>{\\(}c<{\\)}}", "Group"],
    ["a macro body that ends one minipage and begins another holding a centred block",
      "\\newcommand{\\panel}{\\end{minipage}\\hfill\\begin{minipage}{.4\\linewidth}\\begin{center}}", "OpenEnvironment"],
    ["fancyvrb's \\Verb holding a brace", "\\Verb|{| and \\Verb*+}+", "VerbCommand"],
    ["\\end taken as a control sequence", "\\let\\oldend\\end\n\\let\\b=\\begin", "Command"],
    ["short verbatim holding braces and \\end", "\\MakeShortVerb{\\|}\ntext |{\\end{x}| and |}|", "VerbCommand"],
    ["a verbatim environment the document defines", "\\DefineVerbatimEnvironment{code}{Verbatim}{}\n\\begin{code}\n{ $ \\end{x}\n\\end{code}", "VerbatimEnvironment"],
    ["a listing environment the document defines", "\\lstnewenvironment{pseudo}{}{}\n\\begin{pseudo}\nif } $\n\\end{pseudo}", "VerbatimEnvironment"],
    ["an environment that starts verbatim reading", "\\newenvironment{literal}{\\verbatim}{\\endverbatim}\n\\begin{literal}\n} $\n\\end{literal}", "VerbatimEnvironment"],
    ["minted environments of a language", "\\newminted{python}{}\n\\begin{pythoncode}\n{ $\n\\end{pythoncode}", "VerbatimEnvironment"],
    ["filecontents and semiverbatim", "\\begin{filecontents*}{x}\n}\n\\end{filecontents*}\\begin{semiverbatim}\n$\n\\end{semiverbatim}", "VerbatimEnvironment"],
    ["a name written out with \\string", "\\texttt{\\string\\begin\\{document\\}}", "Command"],
    ["an address holding % and $", "\\url{http://a.org/x%20y$z} \\href{http://a.org/100%25}{page}", "VerbCommand"],
    ["\\end{document} inside a conditional", "\\begin{document}\\ifdraft\n\\end{document}\n\\fi\nx\\end{document}", "StrayDocumentEnd"],
  ])("parses %s without an error node", (_name, text, node) => {
    const parsed = latexParser.parse(text + after).toString();
    expect(parsed).not.toContain("⚠");
    expect(parsed).toContain(node);
    if (!text.includes("\\end{document}")) expect(parsed.endsWith(`${afterTree})`)).toBe(true);
  });

  // Reused parts of the old tree must not keep a reading of "|" or "$" that a changed
  // definition or column type before them no longer gives.
  const definition = "\\MakeShortVerb{\\|}\n";
  const body = "text |{\\end{x}| and |}| here.\n\n".repeat(40);
  const columns = body + "\\newcolumntype{M}{{$\\displaystyle}c<{$}}\n" + body;
  it.each<[string, string, number, number, string]>([
    ["adding the short verbatim definition above", body, 0, 0, definition],
    ["removing the short verbatim definition", definition + body, 0, definition.length, ""],
    ["typing below the definition", definition + body, 400, 400, "more "],
    ["typing the > that makes a group a column type's code", columns, columns.indexOf("{$"), columns.indexOf("{$"), ">"],
    ["deleting that >", columns.replace("{$", ">{$"), columns.indexOf("{$"), columns.indexOf("{$") + 1, ""],
  ])("reparses after %s as a full parse does", (_name, start, from, to, insert) => {
    const text = start.slice(0, from) + insert + start.slice(to);
    const first = latexParser.parse(start);
    const changes = [{ fromA: from, toA: to, fromB: from, toB: from + insert.length }];
    const fragments = TreeFragment.applyChanges(TreeFragment.addTree(first), changes);
    expect(latexParser.parse(text, fragments).toString()).toBe(latexParser.parse(text).toString());
  });

  // The editor reparses after each key from the fragments of the last tree, which may itself
  // be partial when a parse ran out of time; once the typed text is whole again the tree must
  // be what a fresh parse gives, nodes compared with their positions. (Between the keys, an
  // unclosed group at the end of the text may be recovered differently from a fresh parse.)
  const shape = (parsed: Tree) => {
    const out: string[] = [];
    parsed.iterate({ enter: (node) => void out.push(`${node.name}@${node.from}-${node.to}`), leave: () => void out.push(")") });
    return out.join(" ");
  };
  const corpus = Object.values(import.meta.glob<string>("./fixtures/*.tex", { query: "?raw", import: "default", eager: true }));
  // Typed a character at a time, so that the text between keys holds an unclosed group, math,
  // environment or verbatim; definitions change how the text after them reads.
  const typed = ["\\emph{y} ", "$x^2$ ", "\\[a\\] ", "$$b$$", "\\begin{itemize}\\item a\\end{itemize}",
    "\\verb|{|", "\\begin{verbatim}}\\end{verbatim}", "\\MakeShortVerb{\\+}", "+}$+",
    "\\DefineVerbatimEnvironment{code}{Verbatim}{}", "\\begin{code}$\\end{code}", "% {\n", "{\\end{x}}"];
  it.each([1, 2, 3])("reparses keys typed and deleted as a fresh parse does (seed %i)", (seed) => {
    let state = seed * 7919;
    const random = (n: number) => ((state = (Math.imul(state, 1103515245) + 12345) >>> 0) % n);
    // Long enough that the tree holds runs of items as whole nodes, which a reparse reuses.
    let text = corpus.join("\n").repeat(4);
    let fragments = TreeFragment.addTree(latexParser.parse(text));
    let step = 0;
    const compare = (where: number) =>
      expect(shape(latexParser.parse(text, fragments)), `at ${JSON.stringify(text.slice(where - 20, where + 20))}`).toBe(shape(latexParser.parse(text)));
    const edit = (from: number, to: number, insert: string) => {
      text = text.slice(0, from) + insert + text.slice(to);
      fragments = TreeFragment.applyChanges(fragments, [{ fromA: from, toA: to, fromB: from, toB: from + insert.length }]);
      // Every third parse stops part way, as one out of time does, and the next resumes.
      const parse = latexParser.startParse(text, fragments);
      if (step++ % 3 === 0) parse.stopAt(random(text.length + 1));
      let parsed: Tree | null;
      while (!(parsed = parse.advance()));
      fragments = TreeFragment.addTree(parsed, fragments, parsed.length < text.length);
    };
    for (let round = 0; round < 8; round++) {
      const keys = typed[random(typed.length)]!;
      const at = text.lastIndexOf("\n", random(text.length)) + 1;
      for (let i = 0; i < keys.length; i++) edit(at + i, at + i, keys[i]!);
      compare(at);
      if (random(2) === 0) {
        for (let i = keys.length; i > 0; i--) edit(at + i - 1, at + i, "");
        compare(at);
      }
    }
  });

  // A "{" typed in a long text leaves it unclosed to the end: the parse runs there, and is
  // quick only while it takes over the last tree's runs of items instead of reading them again;
  // so is the parse after the "}" that closes it.
  it.each([
    ["an unclosed brace", ["{"]],
    ["the brace closed", ["{", "}"]],
  ])("reparses after %s taking over most of the last tree", (_name, keys) => {
    // One long document environment of small items, as a long text mostly is.
    const items = "Text with \\emph{a} and $x$.\n\\begin{itemize}\n\\item one\n\\end{itemize}\n\n".repeat(2000);
    let text = `\\begin{document}\n${items}\\end{document}\n`;
    const at = text.indexOf("\n", text.length / 4) + 1;
    let last = latexParser.parse(text);
    let next = last;
    keys.forEach((key, i) => {
      last = next;
      text = text.slice(0, at + i) + key + text.slice(at + i);
      const fragments = TreeFragment.applyChanges(TreeFragment.addTree(last), [{ fromA: at + i, toA: at + i, fromB: at + i, toB: at + i + 1 }]);
      next = latexParser.parse(text, fragments);
    });
    const parts = new Set<unknown>();
    const collect = (tree: Tree) => {
      parts.add(tree);
      for (const child of tree.children) if ("children" in child) collect(child);
    };
    collect(last);
    let taken = 0;
    const measure = (tree: Tree) => {
      for (const child of tree.children) {
        if (parts.has(child)) taken += child.length;
        else if ("children" in child) measure(child);
      }
    };
    measure(next);
    expect(taken / text.length).toBeGreaterThan(0.9);
  });

  it.each([
    ["a stray closing brace", "a}b"],
    ["an \\end without \\begin", "x\\end{a}y"],
    ["an environment without \\end", "\\begin{a}x"],
    ["an empty environment name", "\\begin{}x\\end{}"],
    ["doubled dollars inside inline math", "$a$$b$"],
    ["a lone dollar inside display math", "$$a$b$$"],
    ["an unclosed group", "\\textbf{a"],
  ])("recovers from %s with an error node", (_name, text) => {
    const parsed = latexParser.parse(text);
    expect(parsed.toString()).toContain("⚠");
    expect(parsed.length).toBe(text.length);
  });

  it("takes a control symbol outside the basic plane whole", () => {
    const text = "\\😀x";
    const parsed = latexParser.parse(text);
    const name = parsed.topNode.firstChild!.firstChild!;
    expect(name.name).toBe("CommandName");
    expect(text.slice(name.from, name.to)).toBe("\\😀");
  });

  it("marks the braces as a matching pair", () => {
    const type = (name: string) => latexParser.nodeSet.types.find((t) => t.name === name)!;
    expect(type("{").prop(NodeProp.closedBy)).toEqual(["}"]);
    expect(type("}").prop(NodeProp.openedBy)).toEqual(["{"]);
  });

  it("takes a backslash before a line break as a control symbol", () => {
    expect(tree("a\\\nb")).toBe("Document(Text,Command(CommandName),Text)");
  });

  it("keeps the environment name exactly as written", () => {
    const text = "\\begin{ align* }x\\end{align*}";
    const node = latexParser.parse(text).topNode.firstChild!.getChild("Begin")!;
    const name = node.getChild("EnvNameGroup")!.getChild("EnvName")!;
    expect(text.slice(name.from, name.to)).toBe(" align* ");
  });

  // What another file of the project defines: the settings file's listing environment and the
  // macros file's short verbatim character.
  describe("with definitions from other files", () => {
    it.each([
      ["a listing environment", "\\lstnewenvironment{code}[1][]{\\lstset{#1}}{}", "", ["code"]],
      ["fancyvrb's short verbatim and environment", "\\DefineShortVerb{\\|}\n\\DefineVerbatimEnvironment{out}{Verbatim}{}", "|", ["out"]],
      ["minted environments of a language", "\\newminted{python}{}", "", ["pythoncode"]],
      ["definitions behind a comment sign", "% \\DefineShortVerb{\\|}\nx % \\lstnewenvironment{code}{}{}", "", []],
      ["a definition after an escaped percent", "50\\% \\MakeShortVerb{\\+}", "+", []],
      ["names that only begin with a defining command", "\\DefineShortVerbx{\\|}\\newenvironmentx{a}{\\verbatim}{}", "", []],
      ["an environment that starts verbatim reading", "\\newenvironment{literal}{\\verbatim}{\\endverbatim}", "", ["literal"]],
    ])("finds %s", (_name, text, shortVerbs, environments) => {
      expect(verbatimDefinitionsIn(text)).toEqual({ shortVerbs, environments });
    });

    const chapter = "Run |{\\end{x}| first.\n\\begin{code}\nif (a) { $x\n\\end{code}\nAfter $y$.\n";
    it("parses a file that uses them without error nodes, where alone it has some", () => {
      const project = { shortVerbs: "|", environments: ["code"] };
      const parsed = latexSupport(project).language.parser.parse(chapter).toString();
      expect(parsed).not.toContain("⚠");
      expect(parsed).toContain("VerbCommand");
      expect(parsed).toContain("VerbatimEnvironment");
      expect(latexSupport().language.parser.parse(chapter).toString()).toContain("⚠");
    });

    it("answers one language per set of definitions, and the plain one for none", () => {
      const a = latexSupport({ shortVerbs: "|", environments: ["code", "out"] });
      expect(latexSupport({ shortVerbs: "|", environments: ["out", "code"] }).language).toBe(a.language);
      expect(latexSupport({ shortVerbs: "", environments: [] }).language).toBe(latexSupport().language);
      expect(latexSupport({ shortVerbs: "+", environments: [] }).language).not.toBe(a.language);
    });
  });
});
