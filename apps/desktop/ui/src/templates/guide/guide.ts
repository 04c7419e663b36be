// The Vask Guide as data: its files, the fingerprint of the texts it wrote, and the check of a
// stored copy against that fingerprint.
import { applyLayout, fnv1a, layoutOf, type DocumentMeta } from "../../layout";
import type { StarterFile } from "../../bridge";
import type { GuideCheck } from "../../actions/projectActions";
import { COOLING_PNG, WORKFLOW_PDF } from "./bytes";
import { GUIDE_MAIN_SOURCE, GUIDE_TEXTS } from "./texts";

export const GUIDE_NAME = "Vask Guide";

const GUIDE_META: DocumentMeta = {
  title: "Welcome to Vask",
  authors: [{ name: "Vask", affiliation: "", email: "" }],
  date: "",
  abstract:
    "This guide is a Vask project like any other: each of its sections explains one part of the editor and shows it working on itself.",
  keywords: [],
};

let texts: { path: string; contents: string }[] | null = null;

export function guideTextFiles(): { path: string; contents: string }[] {
  if (!texts) {
    const main = applyLayout(GUIDE_MAIN_SOURCE, layoutOf("article")!, { links: "blue" }, GUIDE_META, ["refs.bib"]).text;
    texts = [{ path: "main.tex", contents: main }, ...GUIDE_TEXTS];
  }
  return texts.map((file) => ({ ...file }));
}

function bytesOf(base64: string): number[] {
  const binary = atob(base64);
  const bytes: number[] = new Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

export function guideFiles(): StarterFile[] {
  return [
    ...guideTextFiles(),
    { path: "figures/cooling.png", bytes: bytesOf(COOLING_PNG) },
    { path: "diagrams/workflow.pdf", bytes: bytesOf(WORKFLOW_PDF) },
  ];
}

export function guideFingerprint(files: readonly { path: string; contents: string }[]): string {
  const sorted = [...files].sort((a, b) => a.path.localeCompare(b.path));
  const text = sorted.map((file) => `${file.path}\u0000${file.contents.replace(/\r\n/g, "\n")}`).join("\u0000");
  return `${files.length}:${fnv1a(text).toString(16).padStart(8, "0")}`;
}

export async function guideStatus(fingerprint: string, read: (path: string) => Promise<string>): Promise<GuideCheck> {
  const paths = guideTextFiles().map((file) => file.path);
  const found = await Promise.all(paths.map((path) => read(path).then((contents) => ({ path, contents }), () => null)));
  const present = found.filter((entry): entry is { path: string; contents: string } => entry !== null);
  if (present.length === 0) return "missing";
  if (present.length < paths.length) return "changed";
  return guideFingerprint(present) === fingerprint ? "unchanged" : "changed";
}
