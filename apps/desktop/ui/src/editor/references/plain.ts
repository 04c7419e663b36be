// Plain text of BibTeX titles and short author lists for suggestion rows.

const accentMarks: Record<string, string> = {
  "'": "\u0301",
  "`": "\u0300",
  "^": "\u0302",
  '"': "\u0308",
  "~": "\u0303",
  "=": "\u0304",
  ".": "\u0307",
};

export function plainTitle(latex: string): string {
  return latex
    .replace(/\\(['`^"~=.])\s*\{?\\?([A-Za-z])\}?/g, (_, accent: string, letter: string) =>
      (letter + accentMarks[accent]).normalize("NFC"),
    )
    .replace(/\\[A-Za-z]+\s*/g, "")
    .replace(/[{}]/g, "")
    .replace(/\s+/g, " ")
    .trim();
}

function familyName(name: string): string {
  const comma = name.indexOf(",");
  if (comma >= 0) return name.slice(0, comma).trim();
  const words = name.trim().split(/\s+/);
  return (words[words.length - 1] ?? "").trim();
}

export function shortAuthors(authors: readonly string[]): string {
  const families = authors.map(familyName);
  if (families.length === 0) return "";
  if (families.length === 1) return families[0]!;
  if (families.length === 2) return `${families[0]} and ${families[1]}`;
  return `${families[0]} et al.`;
}

// Plain text cut to `limit` characters, with "..." when longer.
export function shorten(text: string, limit = 64): string {
  const plain = plainTitle(text);
  return plain.length > limit ? `${plain.slice(0, limit - 3).trimEnd()}...` : plain;
}
