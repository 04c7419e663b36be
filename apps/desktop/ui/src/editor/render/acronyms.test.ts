import { describe, expect, it } from "vitest";
import { DefinitionsIndex } from "../definitions/DefinitionsIndex";
import { acronymText, acronymUse, blocksAcronymText, countsAsFirstUse, readAcronyms } from "./acronyms";

describe("readAcronyms", () => {
  it.each([
    ["\\newacronym{cpu}{CPU}{central processing unit}", "cpu", { short: "CPU", long: "central processing unit", line: 1 }],
    ["\\newacronym[plural=x]{ gpu }\n  {GPU}\n  {graphics unit}", "gpu", { short: "GPU", long: "graphics unit", line: 1 }],
    ["\n\n\\acro{ny}[NY]{New~York}", "ny", { short: "NY", long: "New\u00a0York", line: 3 }],
    ["\\acrodef{ai}{artificial intelligence}", "ai", { short: "ai", long: "artificial intelligence", line: 1 }],
    ["\\DeclareAcronym{eu}{short = EU, long = {European Union, 27 states}}", "eu", { short: "EU", long: "European Union, 27 states", line: 1 }],
    ["\\newacronym{cafe}{Caf\\'e}{Caf\\'{e} au lait \\ss\\ \\textbf{strong}}", "cafe", { short: "Café", long: "Café au lait ß strong", line: 1 }],
    ["\\newacronym{pc}{\\%}{per cent}", "pc", { short: "%", long: "per cent", line: 1 }],
  ])("%j defines %s", (text, key, expected) => {
    expect(readAcronyms(text, "a.tex").get(key)).toEqual({ ...expected, path: "a.tex" });
  });

  it.each([
    ["% \\newacronym{cpu}{CPU}{central}"],
    ["text % \\acro{cpu}{central}"],
    ["\\DeclareAcronym{eu}{short = EU}"],
    ["\\newacronym{cpu}{CPU}"],
    ["\\newacronym{cpu}{CPU}{" + "x".repeat(2100) + "}"],
    ["\\acronym{cpu}{CPU}{central}"],
  ])("%j defines nothing", (text) => {
    expect(readAcronyms(text, "").size).toBe(0);
  });

  it("keeps the later of two definitions of a key and counts lines past commented ones", () => {
    const text = "\\acro{x}{one}\n% \\acro{x}{skipped}\n50\\% \\acro{x}{two}";
    expect(readAcronyms(text, "")).toEqual(new Map([["x", { short: "x", long: "two", path: "", line: 3 }]]));
  });

  it("fills the project index", () => {
    const index = new DefinitionsIndex();
    const result = index.update(new Map([["main.tex", "\\newacronym{cpu}{CPU}{central processing unit}"]]), "main.tex");
    expect(result.acronyms.get("cpu")).toMatchObject({ short: "CPU", path: "main.tex" });
  });
});

describe("acronym texts", () => {
  const cpu = { short: "CPU", long: "central processing unit" };

  it.each([
    ["ac", true, "central processing unit (CPU)"],
    ["ac", false, "CPU"],
    ["Acp", true, "Central processing units (CPUs)"],
    ["acp", false, "CPUs"],
    ["acs", true, "CPU"],
    ["Acl", false, "Central processing unit"],
    ["glsxtrfullpl", false, "central processing units (CPUs)"],
    ["Gls", false, "CPU"],
  ])("Visual \\%s on first use %s: %j", (command, first, text) => {
    expect(acronymText(cpu, acronymUse(command)!, first)).toBe(text);
  });

  it.each([
    ["ac", true],
    ["Acfp", true],
    ["acs", false],
    ["acl", false],
  ])("\\%s counts as a first use: %s", (command, counts) => {
    expect(countsAsFirstUse(acronymUse(command)!)).toBe(counts);
  });

  it("has no use for other commands", () => {
    expect(acronymUse("acronym")).toBeNull();
  });

  it.each([
    ["ac", cpu, "cpu", true, "central processing unit (CPU)"],
    ["ac", cpu, "cpu", false, "CPU"],
    ["ac", undefined, "gpu", true, "gpu"],
    ["Acp", cpu, "cpu", true, "Central processing units (CPUs)"],
    ["Acp", cpu, "cpu", false, "CPUs"],
    ["acsp", cpu, "cpu", true, "CPUs"],
    ["Aclp", cpu, "cpu", false, "Central processing units"],
    ["acf", undefined, "gpu", false, "gpu (gpu)"],
    ["acl", { short: "", long: "" }, "k", false, "k"],
    ["gls", cpu, "cpu", true, null],
  ])("Blocks \\%s", (command, acronym, key, first, text) => {
    expect(blocksAcronymText(command, acronym, key, first)).toBe(text);
  });
});
