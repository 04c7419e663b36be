// The typefaces a preset offers: the packages that load each one, with the math that matches it.
import type { PackageUse } from "./citations";

export interface Typeface {
  value: string;
  label: string;
  family: "serif" | "sans";
  description: string;
  packages: PackageUse[];
  commands: string[];
  needsAmssymb: boolean;
}

type Row = [string, string, Typeface["family"], string, string, boolean, string, string[]?];

// Packages as "name" or "name (options)", separated by "; ".
const ROWS: Row[] = [
  ["lmodern", "Latin Modern", "serif", "lmodern", "", true, "The standard TeX typeface, with matching math."],
  ["libertinus", "Libertinus", "serif", "libertinus", "", true, "A slightly warm book face with matching math."],
  ["times", "Times", "serif", "newtxtext; newtxmath", "", false, "A compact newspaper face with matching math from newtx."],
  ["palatino", "Palatino", "serif", "newpxtext; newpxmath", "", false, "A broad, calligraphic book face with matching math from newpx."],
  ["charter", "Charter", "serif", "XCharter; newtxmath (xcharter,vvarbb)", "", false, "A sturdy face with large letters and matching math from newtx."],
  ["garamond", "EB Garamond", "serif", "ebgaramond (lining); newtxmath (ebgaramond,vvarbb)", "", false, "A classic old-style face with Garamond math from newtx."],
  ["cochineal", "Cochineal", "serif", "cochineal; newtxmath (cochineal,vvarbb)", "", false, "An old-style book face with matching math from newtx."],
  ["crimson", "Crimson Pro", "serif", "CrimsonPro (lining); newtxmath (cochineal,vvarbb)", "", false, "A contemporary book face with Cochineal math. It has no small caps."],
  ["baskerville", "Baskerville", "serif", "baskervillef; newtxmath (baskervillef,vvarbb)", "", false, "A crisp transitional face with matching math from newtx."],
  ["utopia", "Utopia", "serif", "erewhon; newtxmath (utopia,vvarbb)", "", false, "A Utopia revival with open shapes and matching math from newtx."],
  ["kpfonts", "Kp Fonts", "serif", "kpfonts", "", false, "A light, open design with its own matching math."],
  ["schoolbook", "Century Schoolbook", "serif", "fouriernc", "", true, "A wide, very legible face with matching math from Fourier."],
  ["sourceserif", "Source Serif", "serif", "sourceserifpro", "", true, "A clear modern serif. Math uses Latin Modern."],
  ["plexserif", "IBM Plex Serif", "serif", "plex-serif", "", true, "A sturdy technical serif. Math uses Latin Modern and it has no small caps."],
  ["sourcesans", "Source Sans", "sans", "sourcesanspro (default); newtxsf", "", false, "A neutral sans with sans-serif math from newtxsf."],
  ["plexsans", "IBM Plex Sans", "sans", "plex-sans (sfdefault); newtxsf", "", false, "A technical sans with sans-serif math from newtxsf. It has no small caps."],
  ["firasans", "Fira Sans", "sans", "FiraSans (sfdefault); newtxsf", "", false, "A humanist sans with sans-serif math from newtxsf."],
  ["helvetica", "Helvetica", "sans", "helvet (scaled); newtxsf", "\\renewcommand{\\familydefault}{\\sfdefault}", false, "The familiar neutral sans with sans-serif math from newtxsf."],
  ["cmbright", "Computer Modern Bright", "sans", "cmbright", "", true, "A light sans with its own matching math. It has no small caps."],
];

function packages(text: string): PackageUse[] {
  return text.split("; ").map((entry) => {
    const match = /^(\S+)(?: \((.*)\))?$/.exec(entry)!;
    return { name: match[1]!, options: match[2] ?? "" };
  });
}

export const typefaces: readonly Typeface[] = ROWS.map(([value, label, family, used, command, needsAmssymb, description]) => ({
  value,
  label,
  family,
  description,
  packages: packages(used),
  commands: command ? [command] : [],
  needsAmssymb,
}));

export const DEFAULT_TYPEFACE = "lmodern";

export function typefaceOf(value: string): Typeface {
  return typefaces.find((face) => face.value === value) ?? typefaces[0]!;
}
