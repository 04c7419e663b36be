// Which English dictionary a document wants, read from the language options of its preamble.
export type SpellLanguage = "en-US" | "en-GB";

const languageOptions =
  /\\(?:usepackage|documentclass)\s*\[([^\]]*)\]\s*\{[^}]*\}|\\setdefaultlanguage(?:\[([^\]]*)\])?\{([^}]+)\}|\\setmainlanguage(?:\[([^\]]*)\])?\{([^}]+)\}/g;
const british = new Set(["british", "ukenglish", "en-gb", "english-gb", "uk"]);
const american = new Set(["american", "usenglish", "english", "en-us", "en", "us"]);
const otherLanguage =
  /^(n?german|ngerman|austrian|naustrian|swissgerman|french|francais|spanish|italian|dutch|portuguese|brazil|polish|russian)$/;

// null means the document is in another language and is not checked.
export function spellLanguageOf(rootText: string): SpellLanguage | null {
  const begin = rootText.indexOf("\\begin{document}");
  const preamble = begin < 0 ? rootText : rootText.slice(0, begin);
  let result: SpellLanguage | null | undefined;
  for (const match of preamble.matchAll(languageOptions)) {
    for (const group of match.slice(1)) {
      if (group === undefined) continue;
      for (const raw of group.split(",")) {
        const option = raw
          .trim()
          .replace(/^main\s*=\s*/, "")
          .replace(/^variant\s*=\s*/, "")
          .toLowerCase();
        if (british.has(option)) result = "en-GB";
        else if (american.has(option)) {
          if (!(option === "english" && result === "en-GB")) result = "en-US";
        } else if (otherLanguage.test(option)) result = null;
      }
    }
  }
  return result === undefined ? "en-US" : result;
}
