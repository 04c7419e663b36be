import { describe, expect, it } from "vitest";
import { readPreset } from "../../layout";
import { guideFiles, guideFingerprint, guideStatus, guideTextFiles } from "./guide";

const stored = () => new Map(guideTextFiles().map((file) => [file.path, file.contents]));
const reader = (files: Map<string, string>) => async (path: string) => {
  const text = files.get(path);
  if (text === undefined) throw new Error(`${path}: No such file or directory (os error 2)`);
  return text;
};

describe("the guide", () => {
  const fingerprint = guideFingerprint(guideTextFiles());

  it("carries ten texts, main.tex laid out with the Article preset and blue links, and two byte files", () => {
    const texts = guideTextFiles();
    expect(texts).toHaveLength(10);
    const main = texts.find((file) => file.path === "main.tex")!.contents;
    expect(readPreset(main)).toMatchObject({ id: "article", options: { links: "blue" }, meta: { title: "Welcome to Vask", authors: [{ name: "Vask" }] } });
    expect(main).toContain("%% BEGIN VASK BIBLIOGRAPHY");
    expect(main.match(/\\bibliographystyle\{plainnat\}/g)).toHaveLength(1);
    const bytes = guideFiles().filter((file) => file.bytes);
    expect(bytes.map((file) => file.path)).toEqual(["figures/cooling.png", "diagrams/workflow.pdf"]);
    expect(bytes[0]!.bytes!.slice(1, 4)).toEqual([0x50, 0x4e, 0x47]);
    expect(String.fromCharCode(...bytes[1]!.bytes!.slice(0, 5))).toBe("%PDF-");
  });

  it("fingerprints the entry count and the texts, sorted by path, with CRLF read as LF", () => {
    expect(fingerprint).toMatch(/^10:[0-9a-f]{8}$/);
    const reversed = [...guideTextFiles()].reverse();
    expect(guideFingerprint(reversed)).toBe(fingerprint);
    const crlf = guideTextFiles().map((file) => ({ ...file, contents: file.contents.replace(/\n/g, "\r\n") }));
    expect(guideFingerprint(crlf)).toBe(fingerprint);
  });

  it.each([
    ["untouched", (files: Map<string, string>) => files, "unchanged"],
    ["line ends turned into CRLF", (files: Map<string, string>) => new Map([...files].map(([path, text]) => [path, text.replace(/\n/g, "\r\n")])), "unchanged"],
    ["one text edited", (files: Map<string, string>) => new Map(files).set("sections/math.tex", "edited"), "changed"],
    [
      "one text deleted",
      (files: Map<string, string>) => {
        const left = new Map(files);
        left.delete("refs.bib");
        return left;
      },
      "changed",
    ],
    ["everything gone", () => new Map<string, string>(), "missing"],
  ])("a copy with %s is %s", async (_name, change, status) => {
    expect(await guideStatus(fingerprint, reader(change(stored())))).toBe(status);
  });

  it("never reads the byte files", async () => {
    const asked: string[] = [];
    await guideStatus(fingerprint, async (path) => {
      asked.push(path);
      return stored().get(path) ?? "";
    });
    expect(asked).not.toContain("figures/cooling.png");
    expect(asked).not.toContain("diagrams/workflow.pdf");
  });
});
