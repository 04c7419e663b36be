// The English dictionaries, embedded as text modules and loaded only for the language asked.
// The packages export no subpaths, so their files are addressed through the package folder.
import type { SpellLanguage } from "./language";

export interface DictionaryFiles {
  aff: string;
  dic: string;
}

const loaders: Record<SpellLanguage, () => Promise<DictionaryFiles>> = {
  "en-US": async () => {
    const [aff, dic] = await Promise.all([
      import("../../../node_modules/dictionary-en/index.aff?raw"),
      import("../../../node_modules/dictionary-en/index.dic?raw"),
    ]);
    return { aff: aff.default, dic: dic.default };
  },
  "en-GB": async () => {
    const [aff, dic] = await Promise.all([
      import("../../../node_modules/dictionary-en-gb/index.aff?raw"),
      import("../../../node_modules/dictionary-en-gb/index.dic?raw"),
    ]);
    return { aff: aff.default, dic: dic.default };
  },
};

export function loadDictionary(language: SpellLanguage): Promise<DictionaryFiles> {
  const loader = loaders[language];
  if (!loader) return Promise.reject(new Error(`No dictionary for ${String(language)}.`));
  return loader();
}
