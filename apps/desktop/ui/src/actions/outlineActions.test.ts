import { describe, expect, it, vi } from "vitest";
import { SettingsStore } from "../settings/store";
import { ProjectSession } from "../session";
import { DIR, FakeDisk } from "../session/testing";
import { extractSection, inlineFile, type OutlineHost, type OutlinePlanners } from "./outlineActions";

const MAIN = "\\documentclass{article}\n\\begin{document}\n\\section{Results}\nWe found it.\n\\end{document}\n";

// A planner for the one section of these texts: from "\section" to "\end{document}".
const planners: OutlinePlanners = {
  planMoveSection(text) {
    const from = text.indexOf("\\section{");
    const to = text.indexOf("\\end{document}");
    if (from < 0 || to < from) return null;
    const title = /\\section\{([^}]*)\}/.exec(text)![1]!.toLowerCase();
    return { path: `sections/${title}.tex`, content: text.slice(from, to), from, to, insert: `\\input{sections/${title}}\n`, line: 3 };
  },
  planInline(text, line) {
    const lines = text.split("\n");
    const match = /\\(input|include)\{([^}]*)\}/.exec(lines[line - 1] ?? "");
    if (!match) return null;
    const from = lines.slice(0, line - 1).join("\n").length + 1;
    return { site: { command: match[1] as "input" | "include" }, path: `${match[2]}.tex`, from, to: from + match[0].length };
  },
  includedText: (text) => text.replace(/\n$/, ""),
};

async function setup(files: Record<string, string>) {
  const disk = new FakeDisk(files);
  const settings = new SettingsStore();
  settings.update("autosave", false);
  settings.update("buildWhileTyping", false);
  const session = await ProjectSession.open(disk, DIR, { settings });
  const host: OutlineHost = {
    session,
    planners,
    editor: () => null,
    createFile: vi.fn(async (path: string) => {
      disk.files.set(path, "");
      return path;
    }),
    refresh: vi.fn(async () => session.setFiles([...disk.files.keys()].map((path) => ({ path, kind: "tex" as const })))),
    messageBox: vi.fn(async () => "OK"),
    hint: vi.fn(),
    notify: vi.fn(),
    trash: vi.fn(async () => true),
    texTexts: () => [...disk.files].map(([path, text]) => [path, session.buffers.get(path)?.current ?? text]),
  };
  return { disk, session, host };
}

describe("moving a section to its own file", () => {
  it("writes the new file, replaces the section and offers to open it", async () => {
    const { disk, session, host } = await setup({ "main.tex": MAIN });
    await extractSection(host, "main.tex", 3);
    expect(disk.files.get("sections/results.tex")).toBe("\\section{Results}\nWe found it.\n");
    expect(session.buffers.get("main.tex")!.current).toBe("\\documentclass{article}\n\\begin{document}\n\\input{sections/results}\n\\end{document}\n");
    expect(vi.mocked(host.notify).mock.calls[0]![0]).toBe("Moved to sections/results.tex");
  });

  it("leaves the section in place when it changed while the new file was written", async () => {
    const { disk, session, host } = await setup({ "main.tex": MAIN });
    host.createFile = vi.fn(async (path: string) => {
      session.edit("main.tex", MAIN.replace("Results", "Findings"));
      disk.files.set(path, "");
      return path;
    });
    await extractSection(host, "main.tex", 3);
    expect(host.messageBox).toHaveBeenCalledWith(
      "The file changed while sections/results.tex was being written. The section stays where it is.",
      "Couldn't move the section",
    );
    expect(session.buffers.get("main.tex")!.current).toContain("\\section{Findings}");
    expect(disk.files.has("sections/results.tex")).toBe(true);
  });

  it("hints when the cursor is in no section", async () => {
    const { host } = await setup({ "main.tex": "\\documentclass{article}\n" });
    await extractSection(host, "main.tex", 1);
    expect(host.hint).toHaveBeenCalledWith("Put the cursor in a section to move it to its own file.");
  });
});

describe("inlining an included file", () => {
  const root = "\\documentclass{book}\n\\include{ch1}\n\\input{ch2}\n";

  it("puts the file's text in place and offers the trash when nothing else includes it", async () => {
    const { session, host } = await setup({ "main.tex": root, "ch1.tex": "One.\n", "ch2.tex": "Two.\n" });
    await inlineFile(host, "main.tex", 2);
    expect(session.buffers.get("main.tex")!.current).toBe("\\documentclass{book}\nOne.\n\\input{ch2}\n");
    const [text, actions, detail] = vi.mocked(host.notify).mock.calls[0]!;
    expect([text, actions?.map((action) => action.label), detail]).toEqual(["Inlined ch1.tex", ["Move to Trash"], "The page break that \\include added is gone."]);
  });

  it("offers no trash while another file still includes it", async () => {
    const { host } = await setup({ "main.tex": root, "ch1.tex": "One.\n", "ch2.tex": "Two.\n", "other.tex": "\\input{ch2}" });
    await inlineFile(host, "main.tex", 3);
    const [text, actions, detail] = vi.mocked(host.notify).mock.calls[0]!;
    expect([text, actions, detail]).toEqual(["Inlined ch2.tex", [], undefined]);
  });

  it.each([
    ["a line without an include", 1, "Put the cursor on an \\input or \\include line to inline that file."],
    ["an include of a file outside the project", 3, "ch2.tex isn't a file in this project."],
  ])("hints for %s", async (_name, line, hint) => {
    const { host } = await setup({ "main.tex": root, "ch1.tex": "One.\n" });
    await inlineFile(host, "main.tex", line);
    expect(host.hint).toHaveBeenCalledWith(hint);
  });
});
