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

// Lower-cased names, bundles and descriptions, made once per catalogue rather than per keystroke.
const lowered = new WeakMap<PackageChoices, { name: string; bundle: string; description: string }[]>();
function loweredOf(choices: PackageChoices) {
  let list = lowered.get(choices);
  if (!list) {
    list = choices.choices.map((choice) => ({ name: choice.name.toLowerCase(), bundle: choice.bundle.toLowerCase(), description: choice.description.toLowerCase() }));
    lowered.set(choices, list);
  }
  return list;
}

export function searchPackages(choices: PackageChoices, query: string, loaded: ReadonlySet<string>, limit = 40): PackageChoice[] {
  const q = query.trim().toLowerCase();
  if (!q) return POPULAR_PACKAGES.filter((name) => !loaded.has(name) && choices.byName.has(name)).map((name) => choices.byName.get(name)!);
  // One bucket per rank; only the buckets needed to fill the limit are sorted.
  const buckets: PackageChoice[][] = [[], [], [], [], []];
  const lower = loweredOf(choices);
  for (let i = 0; i < lower.length; i++) {
    const { name, bundle, description } = lower[i]!;
    const rank = name === q ? 0 : name.startsWith(q) ? 1 : name.includes(q) ? 2 : bundle.includes(q) ? 3 : description.includes(q) ? 4 : -1;
    if (rank < 0) continue;
    const choice = choices.choices[i]!;
    if (!loaded.has(choice.name)) buckets[rank]!.push(choice);
  }
  const out: PackageChoice[] = [];
  for (const bucket of buckets) {
    if (out.length >= limit) break;
    bucket.sort(
      (a, b) =>
        Number(b.installed) - Number(a.installed) ||
        Number(b.bundle === b.name) - Number(a.bundle === a.name) ||
        a.name.length - b.name.length ||
        (a.name < b.name ? -1 : a.name > b.name ? 1 : 0),
    );
    out.push(...bucket.slice(0, limit - out.length));
  }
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
