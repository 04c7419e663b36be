// Writes dist/third-party.json, the credits the About view shows: the front end's npm
// packages from the lockfile, the Debian libraries the native side links, the shipped
// programs and data sets, and every licence text once, keyed by its digest.
import { createHash } from "node:crypto";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import path from "node:path";

const ui = path.resolve(path.dirname(new URL(import.meta.url).pathname), "..");
const lock = JSON.parse(fs.readFileSync(path.join(ui, "package-lock.json"), "utf8"));
const texts = {};

function addText(text) {
  const id = createHash("sha256").update(text, "utf8").digest("hex").slice(0, 12);
  texts[id] = text;
  return id;
}

function licenceFiles(folder) {
  let names = [];
  try {
    names = fs.readdirSync(folder);
  } catch {
    return [];
  }
  return names
    .filter((name) => /^(licen[cs]e|copying|notice)/i.test(name))
    .sort()
    .map((name) => fs.readFileSync(path.join(folder, name), "utf8"));
}

function person(value) {
  if (!value) return [];
  if (typeof value === "string") return [value];
  return [value.name].filter(Boolean);
}

function repositoryUrl(manifest) {
  const repository = typeof manifest.repository === "string" ? manifest.repository : manifest.repository?.url;
  return manifest.homepage ?? repository?.replace(/^git\+/, "").replace(/\.git$/, "") ?? "";
}

// Data sets carried as npm packages, with how the system uses them.
const dataUse = {
  "dictionary-en": "The English (US) word list of the spell checker.",
  "dictionary-en-gb": "The English (UK) word list of the spell checker.",
};

const interfaceEntries = [];
const dataEntries = [];
for (const [key, info] of Object.entries(lock.packages ?? {})) {
  if (!key.startsWith("node_modules/") || info.dev || info.devOptional) continue;
  const folder = path.join(ui, key);
  let manifest;
  try {
    manifest = JSON.parse(fs.readFileSync(path.join(folder, "package.json"), "utf8"));
  } catch {
    continue;
  }
  const entry = {
    name: manifest.name,
    version: manifest.version,
    licence: manifest.license ?? "LicenseRef-Unknown",
    authors: [...person(manifest.author), ...(manifest.contributors ?? []).flatMap(person)],
    url: repositoryUrl(manifest),
  };
  const ids = licenceFiles(folder).map(addText);
  if (dataUse[manifest.name]) dataEntries.push({ ...entry, use: dataUse[manifest.name], texts: ids });
  else interfaceEntries.push({ ...entry, texts: ids });
}

// The Debian packages whose libraries the native side links.
const debianPackages = [
  "libgtk-3-0", "libwebkit2gtk-4.1-0", "libjavascriptcoregtk-4.1-0", "libsoup-3.0-0", "libglib2.0-0",
  "libbrotli1", "libsodium23", "nlohmann-json3-dev", "libstdc++6", "libcurl4", "libarchive13",
  "libsecret-1-0", "libxml2", "libgdk-pixbuf-2.0-0", "libcairo2",
];
const coreEntries = [];
for (const name of debianPackages) {
  let fields;
  try {
    fields = execFileSync("dpkg-query", ["-W", "-f=${Version}\t${Homepage}\t${Maintainer}", name], { encoding: "utf8" }).split("\t");
  } catch {
    continue;
  }
  let copyright = "";
  try {
    copyright = fs.readFileSync(`/usr/share/doc/${name}/copyright`, "utf8");
  } catch {
    // Some packages keep it under their source package's name only.
  }
  const licence = /^License:\s*(\S.*)$/m.exec(copyright)?.[1]?.trim() ?? "LicenseRef-Debian-copyright";
  const upstream = /^Upstream-Name:\s*(.+)$/m.exec(copyright)?.[1]?.trim();
  coreEntries.push({
    name: upstream ?? name,
    version: fields[0],
    licence: /^[\w.+-]+( (or|and|with) [\w.+-]+)*$/i.test(licence) ? licence : "LicenseRef-" + licence.replace(/[^\w.-]+/g, "-"),
    authors: copyright ? [...new Set([...copyright.matchAll(/^Copyright:\s*(.+)$/gm)].map((m) => m[1].trim()))].slice(0, 5) : [],
    url: fields[1] ?? "",
    texts: copyright ? [addText(copyright)] : [],
  });
}

const ownText = addText("Vask's own language server, built from this program's sources under the program's licence.");
const programs = [
  {
    name: "texlab",
    version: lock.version ?? "0.5.1",
    licence: "LicenseRef-Vask",
    authors: ["The Vask developers"],
    url: "",
    source: "",
    use: "Answers completion and go-to-definition requests for the LaTeX editor.",
    texts: [ownText],
  },
];

const out = path.join(ui, "dist", "third-party.json");
fs.mkdirSync(path.dirname(out), { recursive: true });
fs.writeFileSync(out, JSON.stringify({ programs, interface: interfaceEntries, core: coreEntries, data: dataEntries, texts }));
console.log(`third-party.json: ${interfaceEntries.length} interface, ${coreEntries.length} core, ${dataEntries.length} data entries`);
