// The package names offered by "Add package": the catalogue of the installed TeX distribution
// (or the program's own list), each provided name a choice, and the ranked search over them.
export interface PackageChoice {
  name: string;
  description: string;
  bundle: string;
  installed: boolean;
}

export interface PackageChoices {
  source: "texLive" | "builtin";
  choices: PackageChoice[];
  byName: Map<string, PackageChoice>;
}

export interface CatalogAnswer {
  source: "texLive" | "builtin";
  packages: { name: string; description: string; files: string[]; installed: boolean }[];
}

export const POPULAR_PACKAGES = [
  "amsmath", "amssymb", "graphicx", "hyperref", "xcolor", "tikz", "booktabs", "geometry", "siunitx",
  "cleveref", "biblatex", "microtype", "enumitem", "listings", "caption", "subcaption", "algpseudocode", "multicol",
] as const;

export function buildChoices(answer: CatalogAnswer): PackageChoices {
  const byName = new Map<string, PackageChoice>();
  for (const pkg of answer.packages) {
    for (const name of pkg.files) {
      const choice: PackageChoice = { name, description: pkg.description, bundle: pkg.name, installed: pkg.installed };
      const old = byName.get(name);
      if (!old) byName.set(name, choice);
      else if (choice.installed !== old.installed) {
        if (choice.installed) byName.set(name, choice);
      } else if (choice.bundle === name && old.bundle !== name) byName.set(name, choice);
    }
  }
  return { source: answer.source, choices: [...byName.values()], byName };
}

// The choices in the order a search shows equally ranked ones (installed first, then those
// named like their package, shorter names, then by name), with lower-cased names, bundles and
// descriptions, and all three of every choice in one text so that a search finds the choices
// holding the query at all with a few `indexOf` calls: made once per catalogue.
interface Ordered {
  choices: PackageChoice[];
  name: string[];
  bundle: string[];
  description: string[];
  joined: string;
  // Where each choice's part of `joined` starts (one more entry: the end).
  starts: number[];
}

const fieldEnd = "\u0001";
const choiceEnd = "\u0000";

const ordered = new WeakMap<PackageChoices, Ordered>();
function orderedOf(choices: PackageChoices): Ordered {
  let list = ordered.get(choices);
  if (!list) {
    const sorted = [...choices.choices].sort(
      (a, b) =>
        Number(b.installed) - Number(a.installed) ||
        Number(b.bundle === b.name) - Number(a.bundle === a.name) ||
        a.name.length - b.name.length ||
        (a.name < b.name ? -1 : a.name > b.name ? 1 : 0),
    );
    const name = sorted.map((choice) => choice.name.toLowerCase());
    const bundle = sorted.map((choice) => choice.bundle.toLowerCase());
    const description = sorted.map((choice) => choice.description.toLowerCase());
    const parts: string[] = [];
    const starts: number[] = [];
    let at = 0;
    for (let i = 0; i < sorted.length; i++) {
      const part = name[i] + fieldEnd + bundle[i] + fieldEnd + description[i] + choiceEnd;
      starts.push(at);
      parts.push(part);
      at += part.length;
    }
    starts.push(at);
    list = { choices: sorted, name, bundle, description, joined: parts.join(""), starts };
    ordered.set(choices, list);
  }
  return list;
}

export function searchPackages(choices: PackageChoices, query: string, loaded: ReadonlySet<string>, limit = 40): PackageChoice[] {
  const q = query.trim().toLowerCase();
  if (!q) return POPULAR_PACKAGES.filter((name) => !loaded.has(name) && choices.byName.has(name)).map((name) => choices.byName.get(name)!);
  if (limit <= 0 || q.includes(fieldEnd) || q.includes(choiceEnd)) return [];
  // One bucket per rank (exact name, name prefix, name, bundle, description), each filled in
  // display order. Once the better ranks hold `limit` choices, worse ones can't be shown, so
  // they are no longer looked for.
  const buckets: PackageChoice[][] = [[], [], [], [], []];
  const list = orderedOf(choices);
  const { joined, starts } = list;
  let worst = 4;
  let i = 0;
  // Only the choices whose text holds the query are looked at.
  for (let hit = joined.indexOf(q); hit >= 0; hit = joined.indexOf(q, starts[i]!)) {
    while (starts[i + 1]! <= hit) i++;
    const name = list.name[i]!;
    let rank = name === q ? 0 : name.startsWith(q) ? 1 : -1;
    if (rank < 0 && worst >= 2) rank = name.includes(q) ? 2 : worst >= 3 && list.bundle[i]!.includes(q) ? 3 : worst >= 4 && list.description[i]!.includes(q) ? 4 : -1;
    const choice = list.choices[i]!;
    i++;
    if (rank < 0 || rank > worst || loaded.has(choice.name)) continue;
    const bucket = buckets[rank]!;
    if (bucket.length >= limit) continue;
    bucket.push(choice);
    let count = 0;
    for (let r = 0; r <= worst; r++) {
      count += buckets[r]!.length;
      if (count >= limit) {
        worst = r;
        break;
      }
    }
  }
  const out: PackageChoice[] = [];
  for (const bucket of buckets) out.push(...bucket.slice(0, limit - out.length));
  return out;
}

// Loaded once per run; a failure is not kept, so the next opening asks again.
let loading: Promise<PackageChoices> | null = null;

export function loadPackageChoices(invoke: (command: string) => Promise<unknown>): Promise<PackageChoices> {
  if (!loading) {
    loading = invoke("package_catalog").then((answer) => {
      const value = answer as CatalogAnswer | null;
      if (!value || !Array.isArray(value.packages)) throw new Error("no package list");
      return buildChoices(value);
    });
    loading.catch(() => {
      loading = null;
    });
  }
  return loading;
}

export function forgetPackageChoices(): void {
  loading = null;
}
