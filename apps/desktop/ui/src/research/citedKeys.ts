// The citation keys a project's LaTeX sources use, in order of first use.

const citation = /\\([A-Za-z]+)\*?\s*(?:\[[^\]]*\]\s*){0,2}\{([^{}]*)\}/g;

const withoutComments = (text: string) => text.replace(/(^|[^\\])%.*$/gm, "$1");

// Every command whose name holds "cite" (and \nocite) gives the keys of its braced argument.
// Pass the root file first so the order follows the document.
export function collectCitedKeys(texts: readonly string[]): Set<string> {
  const keys = new Set<string>();
  for (const text of texts) {
    for (const match of withoutComments(text).matchAll(citation)) {
      if (!match[1]!.toLowerCase().includes("cite")) continue;
      for (const key of match[2]!.split(",")) {
        const trimmed = key.trim();
        if (trimmed !== "") keys.add(trimmed);
      }
    }
  }
  return keys;
}

export const citedKeys = collectCitedKeys;
