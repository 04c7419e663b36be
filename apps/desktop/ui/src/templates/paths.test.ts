import { describe, expect, it } from "vitest";
import { emptyMeta } from "../layout";
import { baseName, dirName, joinPath, tildePath } from "./paths";
import { archiveProjectName, classStarter, cleanMeta } from "./starters";

describe("path texts", () => {
  it.each([
    ["/a/b/c.tex", "c.tex", "/a/b"],
    ["/a/b/", "b", "/a"],
    ["C:\\Users\\x\\doc", "doc", "C:\\Users\\x"],
    ["/top", "top", "/"],
    ["plain", "plain", ""],
    ["/", "/", ""],
  ])("%s has base %s and folder %s", (path, base, dir) => {
    expect(baseName(path)).toBe(base);
    expect(dirName(path)).toBe(dir);
  });

  it.each([
    ["/home/ada/", "paper", "/home/ada/paper"],
    ["C:\\Users\\ada", "paper", "C:\\Users\\ada\\paper"],
    ["", "paper", "/paper"],
  ])("joins %s and %s", (dir, name, joined) => {
    expect(joinPath(dir, name)).toBe(joined);
  });

  it.each([
    ["/home/ada/Documents/x", "~/Documents/x"],
    ["/Users/ada", "~"],
    ["C:\\Users\\ada\\Docs", "~\\Docs"],
    ["/home/adam2", "~"],
    ["/srv/home/ada", "/srv/home/ada"],
  ])("shortens %s to %s", (path, short) => {
    expect(tildePath(path)).toBe(short);
  });
});

describe("what leaves the dialog", () => {
  it("cleans the metadata: trims, drops nameless authors and blank countries, splits keywords", () => {
    const meta = {
      title: " T ",
      date: "",
      abstract: " A ",
      keywords: [],
      authors: [
        { name: " Ada ", affiliation: " North ", email: " a@n.org ", country: "  " },
        { name: "  ", affiliation: "Lost", email: "" },
        { name: "Bo", affiliation: "", email: "", country: " NZ " },
      ],
    };
    expect(cleanMeta(meta, " heat, ,rods ")).toEqual({
      title: "T",
      date: "",
      abstract: "A",
      keywords: ["heat", "rods"],
      authors: [
        { name: "Ada", affiliation: "North", email: "a@n.org" },
        { name: "Bo", affiliation: "", email: "", country: "NZ" },
      ],
    });
  });

  it.each([
    ["Untitled", "/x/paper.tar.gz", "paper"],
    ["  ", "/x/Kit.ZIP", "Kit"],
    ["Mine", "/x/paper.tgz", "Mine"],
  ])("an archive project typed %j from %s is named %s", (typed, archive, name) => {
    expect(archiveProjectName(typed, archive)).toBe(name);
  });

  it("writes the class starter with toggled options, the title data and the sample citation", () => {
    const meta = { ...emptyMeta(), title: "T", authors: [{ name: "Ada", affiliation: "", email: "" }] };
    const [main, bib] = classStarter("jour", ["twocolumn", "draft"], meta, "jour");
    expect(main!.contents).toBe(
      [
        "\\documentclass[twocolumn,draft]{jour}",
        "\\usepackage{amsmath}",
        "\\usepackage{graphicx}",
        "",
        "\\title{T}",
        "\\author{Ada}",
        "",
        "\\begin{document}",
        "\\maketitle",
        "",
        "\\section{Introduction}",
        "",
        "Start writing here.",
        "",
        "Cite a source from refs.bib like this~\\cite{knuth1984}.",
        "",
        "\\bibliographystyle{jour}",
        "\\bibliography{refs}",
        "\\end{document}",
        "",
      ].join("\n"),
    );
    expect(bib!.path).toBe("refs.bib");
    expect(classStarter(null, [], emptyMeta(), null)[0]!.contents).toBe(
      "\\documentclass{article}\n\\usepackage{amsmath}\n\\usepackage{graphicx}\n\n\\begin{document}\n\n\\section{Introduction}\n\nStart writing here.\n\\end{document}\n",
    );
  });
});
