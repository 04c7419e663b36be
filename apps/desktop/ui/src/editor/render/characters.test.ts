import { EditorState } from "@codemirror/state";
import { describe, expect, it } from "vitest";
import {
  accentedLetter,
  blocksTextSymbols,
  documentQuoteLanguage,
  germanShorthandAt,
  joinsNextLine,
  latexPlainText,
  ligatureAt,
  noteText,
  quotePair,
  textSymbols,
  todayText,
  usesGermanShorthands,
} from "./characters";

describe("symbols", () => {
  it.each([
    ["glqq", "\u201e", "\u201e"],
    ["grqq", "\u201c", "\u201c"],
    ["textemdash", "\u2014", "\u2013"],
    ["ldots", "\u2026", "..."],
    ["ss", "\u00df", "\u00df"],
    [",", "\u2009", "\u202f"],
  ])("%s is %j in the Visual model and %j in Blocks mode", (name, visual, blocks) => {
    expect(textSymbols.get(name)).toBe(visual);
    expect(blocksTextSymbols.get(name)).toBe(blocks);
  });

  it("holds the full Visual table", () => {
    expect(textSymbols.size).toBe(72);
  });
});

describe("accents", () => {
  it.each([
    ["'", "e", "visual", "é"],
    ['"', "\\i", "visual", "ï"],
    ["k", "a", "visual", "ą"],
    ["k", "a", "blocks", null],
    ["d", "o", "visual", "ọ"],
    ["v", "c", "blocks", "č"],
    ["c", "c", "blocks", "ç"],
    ["'", "é", "blocks", null],
    ["~", "ñ", "visual", "ñ\u0303".normalize("NFC")],
    ["^", "1", "visual", null],
    ["q", "a", "visual", null],
  ] as const)("\\%s{%s} in %s gives %j", (accent, letter, model, expected) => {
    expect(accentedLetter(accent, letter, model)).toBe(expected);
  });
});

describe("input ligatures and German shorthands", () => {
  it.each([
    ["a---b", 1, "\u2014", 3],
    ["a--b", 1, "\u2013", 2],
    ["``x", 0, "\u201c", 2],
    ["''", 0, "\u201d", 2],
    ["`x", 0, "\u2018", 1],
    ["it's", 2, "\u2019", 1],
  ])("%j at %i gives %j", (text, position, expected, length) => {
    expect(ligatureAt(text, position)).toEqual({ text: expected, length });
  });

  it.each([
    ['"a', "ä"],
    ['"U', "Ü"],
    ['"s', "ß"],
    ['"Z', "SS"],
    ['"`', "\u201e"],
    ["\"'", "\u201c"],
    ['"<', "\u00ab"],
    ['"-', ""],
    ['"=', "-"],
    ['"x', null],
    ['"', null],
  ])("%j gives %j", (text, expected) => {
    expect(germanShorthandAt(text, 0)?.text ?? null).toBe(expected);
  });
});

describe("document language", () => {
  it.each([
    ["\\usepackage[ngerman]{babel}", "german"],
    ["\\usepackage[french,main=english]{babel}", "english"],
    ["\\usepackage[english,french]{babel}", "french"],
    ["\\usepackage[main = british, german]{babel}", "british"],
    ["\\usepackage[klingon]{babel}", "english"],
    ["\\usepackage{polyglossia}\n\\setmainlanguage[variant=swiss]{swissgerman}", "swiss"],
    ["\\setdefaultlanguage{klingon}\n\\usepackage[german]{babel}", "english"],
    ["\\newcommand{\\doclang}{british}\n", "british"],
    ["\\newcommand{\\mylanguage}{swedish}\n", "nordic"],
    ["\\newcommand{\\langname}{swedish}\n", "english"],
    ["\\newcommand{\\base}{ngerman}\\usepackage[\\base]{babel}", "german"],
    ["", "english"],
  ])("%j is %s", (text, family) => {
    expect(documentQuoteLanguage(text)).toBe(family);
  });

  it.each([
    ["english", 0, ["\u201c", "\u201d"]],
    ["english", 1, ["\u2018", "\u2019"]],
    ["german", 2, ["\u201e", "\u201c"]],
    ["french", 0, ["\u00ab\u202f", "\u202f\u00bb"]],
    ["nordic", 1, ["\u2019", "\u2019"]],
  ] as const)("%s quotes at depth %i", (family, depth, pair) => {
    expect(quotePair(family, depth)).toEqual(pair);
  });

  it.each([
    ["\\usepackage[ngerman]{babel}", true],
    ["\\usepackage[ngerman]{babel}\n\\usepackage{polyglossia}", false],
    ["\\usepackage[english]{babel}", false],
  ])("German shorthands in %j: %s", (text, expected) => {
    expect(usesGermanShorthands(text, documentQuoteLanguage(text))).toBe(expected);
  });

  it.each([
    ["british", "27 December 2026"],
    ["english", "December 27, 2026"],
    ["german", "27. Dezember 2026"],
  ] as const)("today in %s reads %j", (family, text) => {
    expect(todayText(family, new Date(2026, 11, 27))).toBe(text);
  });
});

describe("plain text", () => {
  it.each([
    ["\\textbf{Bold}~text\\,here", "Bold text,here"],
    ["50\\% of \\emph*{all}", "50% of all"],
    ["  a \n\n b  ", "a b"],
  ])("%j reads %j", (text, plain) => {
    expect(latexPlainText(text)).toBe(plain);
  });

  it("turns two hyphens into an en dash in notes", () => {
    expect(noteText("pp.~3--5")).toBe("pp. 3\u20135");
  });
});

describe("joinsNextLine", () => {
  const breaks = (text: string) => {
    const state = EditorState.create({ doc: text });
    const result: boolean[] = [];
    for (let n = 1; n < state.doc.lines; n++) result.push(joinsNextLine(state, state.doc.line(n).to));
    return result;
  };

  it.each([
    ["First line\nsecond line", [true]],
    ["Ends here\\\\\nnext", [false]],
    ["Ends here\\\\*[2pt]  \nnext", [false]],
    ["Before\n\\section{Next}", [false]],
    ["\\item one\ncontinued", [true]],
    ["\\section{A}\ntext", [false]],
    ["text % note\nmore", [false]],
    ["50\\% done\nmore", [true]],
    ["a\n\nb", [false, false]],
    ["text\n<<<<<<< HEAD", [false]],
    ["text\n=======", [false]],
    ["text\n\\itemize", [true]],
  ])("%j", (text, expected) => {
    expect(breaks(text)).toEqual(expected);
  });

  it("refuses a position that is not a line end or is on the last line", () => {
    const state = EditorState.create({ doc: "one\ntwo" });
    expect(joinsNextLine(state, 1)).toBe(false);
    expect(joinsNextLine(state, state.doc.length)).toBe(false);
  });
});
