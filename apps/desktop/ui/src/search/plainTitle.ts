// The plain text of a LaTeX title, as a reader sees it: formatting commands keep their
// argument, other commands drop out, escaped characters stand for themselves.
const FORMATTING = new Set([
  "textbf", "textit", "emph", "texttt", "textsc", "textsf", "textrm", "textup", "textsl", "textmd", "textnormal",
  "underline", "uline", "sout", "mbox", "hbox", "text", "mathrm", "mathbf", "mathit", "boldsymbol", "small",
  "large", "Large", "LARGE", "huge", "Huge", "footnotesize", "scriptsize", "tiny", "normalsize",
]);

export function plainTitle(title: string): string {
  let out = "";
  let i = 0;
  while (i < title.length) {
    const ch = title[i] as string;
    if (ch === "\\") {
      const next = title[i + 1];
      if (next === undefined) break;
      if (!/[A-Za-z@]/.test(next)) {
        // "\\" is a line break inside a title; other escapes are the character itself.
        out += next === "\\" ? " " : next;
        i += 2;
        continue;
      }
      let end = i + 1;
      while (end < title.length && /[A-Za-z@]/.test(title[end] as string)) end++;
      const name = title.slice(i + 1, end);
      i = end;
      if (title[i] === "*") i++;
      if (!FORMATTING.has(name)) {
        // Skips the command's braced argument when it takes one that isn't text (\label, \footnote).
        if (/^(label|footnote|index|thanks|cite|ref|protect|hspace|vspace)$/.test(name)) {
          while (title[i] === " ") i++;
          if (title[i] === "[") i = skipGroup(title, i, "[", "]");
          if (title[i] === "{") i = skipGroup(title, i, "{", "}");
        }
      }
      continue;
    }
    if (ch === "{" || ch === "}" || ch === "$") {
      i++;
      continue;
    }
    out += ch === "~" ? " " : ch;
    i++;
  }
  return out.replace(/\s+/g, " ").trim();
}

function skipGroup(text: string, start: number, open: string, close: string): number {
  let depth = 0;
  for (let i = start; i < text.length; i++) {
    if (text[i] === "\\") {
      i++;
      continue;
    }
    if (text[i] === open) depth++;
    else if (text[i] === close && --depth === 0) return i + 1;
  }
  return text.length;
}
