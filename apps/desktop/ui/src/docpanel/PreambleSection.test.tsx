import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { addMacro, changeMacro, parsePreamble } from "../editor/document/preamble";
import { DocumentPanel } from "./DocumentPanel";
import { PreambleSection, customCodeSummary, type PreambleHost } from "./PreambleSection";
import { forgetPackageChoices } from "./packages";

afterEach(() => {
  cleanup();
  forgetPackageChoices();
});

const catalogue = {
  source: "texLive",
  packages: [
    { name: "booktabs", description: "Tables", files: ["booktabs"], installed: true },
    { name: "amsmath", description: "AMS", files: ["amsmath"], installed: true },
  ],
};

function Section({ initial, spy, host = {} }: { initial: string; spy?: (text: string) => void; host?: Partial<PreambleHost> }) {
  const [text, setText] = useState(initial);
  return (
    <>
      <PreambleSection
        id="t"
        preamble={parsePreamble(text)}
        presetName={null}
        macros={{}}
        invoke={async () => catalogue}
        host={{
          apply: (next) => {
            spy?.(next);
            setText(next);
          },
          openLayout: () => undefined,
          leave: () => undefined,
          undo: () => undefined,
          redo: () => undefined,
          ...host,
        }}
      />
      <pre data-testid="text">{text}</pre>
    </>
  );
}
const text = () => screen.getByTestId("text").textContent!;
const live = () => screen.getByTestId("preamble-live").textContent;
const settle = () => act(async () => undefined);

describe("class row", () => {
  it("sets a missing class below the leading comments, refusing names with blanks", async () => {
    render(<Section initial={"% my notes\n% more\n\\usepackage{amsmath}\n"} />);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Set the document class" }));
    const input = screen.getByRole("combobox", { name: "Document class" });
    fireEvent.change(input, { target: { value: "two words" } });
    fireEvent.keyDown(input, { key: "Enter" });
    expect(screen.queryByRole("combobox", { name: "Document class" })).not.toBeNull();
    fireEvent.change(input, { target: { value: "article" } });
    fireEvent.keyDown(input, { key: "ArrowDown" });
    fireEvent.keyDown(input, { key: "ArrowUp" });
    fireEvent.keyDown(input, { key: "Enter" });
    expect(text()).toBe("% my notes\n% more\n\\documentclass{article}\n\\usepackage{amsmath}\n");
  });

  it("adds and removes class options with their brackets, offering KOMA options first for scr classes", async () => {
    render(<Section initial={"\\documentclass{article}\n"} />);
    await settle();
    fireEvent.click(screen.getByText("Add class option"));
    const add = screen.getByRole("combobox", { name: "Add class option" });
    fireEvent.change(add, { target: { value: "font" } });
    expect(screen.queryByText("fontsize=11pt")).toBeNull();
    fireEvent.change(add, { target: { value: "a4paper" } });
    fireEvent.keyDown(add, { key: "Enter" });
    expect(text()).toBe("\\documentclass[a4paper]{article}\n");
    fireEvent.keyDown(screen.getByRole("button", { name: "Class option a4paper, edit" }), { key: "Delete" });
    expect(text()).toBe("\\documentclass{article}\n");
    cleanup();
    render(<Section initial={"\\documentclass{scrartcl}\n"} />);
    await settle();
    fireEvent.click(screen.getByText("Add class option"));
    expect(screen.getAllByRole("option")[0]!.textContent).toContain("fontsize=11pt");
  });
});

describe("package chips", () => {
  it("adds a package from the search and moves it with Alt+arrows, announcing the move", async () => {
    render(<Section initial={"\\documentclass{article}\n\\usepackage{amsmath}\n"} />);
    await settle();
    fireEvent.click(screen.getByText("Add package"));
    const input = screen.getByRole("combobox", { name: "Add package" });
    fireEvent.change(input, { target: { value: "booktabs" } });
    fireEvent.keyDown(input, { key: "Enter" });
    expect(text()).toBe("\\documentclass{article}\n\\usepackage{amsmath}\n\\usepackage{booktabs}\n");
    expect(live()).toBe("Added booktabs");
    const chip = screen.getByText("booktabs").closest("button")!;
    expect(document.activeElement).toBe(chip);
    fireEvent.keyDown(chip, { key: "ArrowRight", altKey: true });
    expect(text()).toContain("amsmath}\n\\usepackage{booktabs}");
    fireEvent.keyDown(chip, { key: "ArrowLeft", altKey: true });
    expect(text()).toBe("\\documentclass{article}\n\\usepackage{booktabs}\n\\usepackage{amsmath}\n");
    expect(live()).toBe("booktabs moved to position 1 of 2");
  });

  it("offers an unknown valid name as not in the list, and nothing for a name with a blank", async () => {
    render(<Section initial={"\\documentclass{article}\n"} />);
    await settle();
    fireEvent.click(screen.getByText("Add package"));
    const input = screen.getByRole("combobox", { name: "Add package" });
    fireEvent.change(input, { target: { value: "mypkg" } });
    expect(screen.getByText("Not in the package list")).toBeTruthy();
    fireEvent.change(input, { target: { value: "my pkg" } });
    expect(screen.queryByRole("option")).toBeNull();
    fireEvent.keyDown(input, { key: "Enter" });
    expect(text()).toBe("\\documentclass{article}\n");
  });

  it("says when the package list couldn't be loaded", async () => {
    function Failing() {
      return <PreambleSection id="f" preamble={parsePreamble("\\documentclass{article}\n")} presetName={null} macros={{}} invoke={() => Promise.reject(new Error("x"))} host={{ apply() {}, openLayout() {}, leave() {}, undo() {}, redo() {} }} />;
    }
    render(<Failing />);
    await settle();
    fireEvent.click(screen.getByText("Add package"));
    expect(screen.getByText("The package list couldn't be loaded. Type a package name.")).toBeTruthy();
  });

  it("refuses unbalanced options and gives a shared package a line of its own", async () => {
    render(<Section initial={"\\documentclass{article}\n\\usepackage{amsmath,amssymb}\n"} />);
    await settle();
    fireEvent.click(screen.getByText("amssymb").closest("button")!);
    expect(screen.getByText(/Loaded on one line with amsmath\. Changing the options gives amssymb a line of its own\./)).toBeTruthy();
    const field = screen.getByLabelText("Options");
    fireEvent.change(field, { target: { value: "[a" } });
    expect(screen.getByText("Close every bracket and brace before saving.")).toBeTruthy();
    expect((screen.getByText("Save") as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(field, { target: { value: "psamsfonts" } });
    fireEvent.keyDown(field, { key: "Enter" });
    expect(text()).toBe("\\documentclass{article}\n\\usepackage{amsmath}\n\\usepackage[psamsfonts]{amssymb}\n");
  });
});

describe("macros", () => {
  it("adds R as \\R with a preview, refuses \\R1 on Save and names an unused argument", async () => {
    render(<Section initial={"\\documentclass{article}\n"} />);
    await settle();
    fireEvent.click(screen.getByText("Add macro"));
    const name = screen.getByLabelText("Name");
    const definition = screen.getByLabelText("Definition");
    fireEvent.change(name, { target: { value: "\\R1" } });
    fireEvent.change(definition, { target: { value: "\\mathbb{R}" } });
    expect(document.querySelector(".macro-preview .katex")).not.toBeNull();
    fireEvent.click(screen.getByText("Add"));
    expect(screen.getByText("Use a backslash followed by letters, like \\R or \\norm.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "More arguments" }));
    fireEvent.click(screen.getByRole("button", { name: "More arguments" }));
    fireEvent.change(definition, { target: { value: "#1" } });
    fireEvent.change(name, { target: { value: "R" } });
    expect(screen.getByText("The definition doesn't use #2.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Fewer arguments" }));
    fireEvent.click(screen.getByRole("button", { name: "Fewer arguments" }));
    fireEvent.change(definition, { target: { value: "\\mathbb{R}" } });
    fireEvent.click(screen.getByText("Add"));
    expect(text()).toBe("\\documentclass{article}\n\\newcommand{\\R}{\\mathbb{R}}\n");
    expect(live()).toBe("Added \\R");
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Edit \\R" }));
  });

  it("shows a math operator without arguments, its field named Text", async () => {
    render(<Section initial={"\\documentclass{article}\n\\DeclareMathOperator*{\\argmax}{arg\\,max}\n"} />);
    await settle();
    fireEvent.click(screen.getByRole("button", { name: "Edit \\argmax" }));
    expect(screen.getByLabelText("Text")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "More arguments" })).toBeNull();
  });

  it("keeps a comment on a definition's last line from hiding the closing brace", () => {
    const p = parsePreamble("\\documentclass{article}\n\\newcommand{\\x}{a}\n");
    const added = addMacro(p, { kind: "newcommand", name: "\\y", args: 0, definition: "b % note" });
    expect(added).toContain("\\newcommand{\\y}{b % note\n}");
    expect(parsePreamble(added).macros.map((macro) => macro.name)).toEqual(["\\x", "\\y"]);
    const changed = changeMacro(p, 0, { kind: "newcommand", name: "\\x", args: 0, definition: "a 50\\% off" });
    expect(changed).toContain("{a 50\\% off}\n");
  });
});

describe("keys and custom code", () => {
  it("undoes with Ctrl+Z outside fields and leaves with Escape", async () => {
    const undo = vi.fn();
    const leave = vi.fn();
    render(<Section initial={"\\documentclass{article}\n"} host={{ undo, leave }} />);
    await settle();
    const chip = screen.getByRole("button", { name: "Document class article, change" });
    fireEvent.keyDown(chip, { key: "z", ctrlKey: true });
    fireEvent.keyDown(chip, { key: "Escape" });
    expect(undo).toHaveBeenCalledTimes(1);
    expect(leave).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByText("Add macro"));
    fireEvent.keyDown(screen.getByLabelText("Name"), { key: "z", ctrlKey: true });
    expect(undo).toHaveBeenCalledTimes(1);
  });

  it("edits custom code runs on leaving, Escape restoring and a blank run removed", async () => {
    const source = "\\documentclass{article}\n\\setlength{\\parindent}{0pt}\n\\usepackage{amsmath}\n\\makeatletter\n\\def\\a{1}\n\\makeatother\n";
    render(<Section initial={source} />);
    await settle();
    expect(customCodeSummary(parsePreamble(source).other)).toBe("4 lines of custom code");
    fireEvent.click(screen.getByText("4 lines of custom code"));
    expect(screen.getByLabelText("Line 2")).toBeTruthy();
    const second = screen.getByLabelText("Lines 4 to 6");
    fireEvent.focus(second);
    fireEvent.change(second, { target: { value: "junk" } });
    fireEvent.keyDown(second, { key: "Escape" });
    fireEvent.blur(second);
    expect(text()).toBe(source);
    const first = screen.getByLabelText("Line 2");
    fireEvent.focus(first);
    fireEvent.change(first, { target: { value: "  " } });
    fireEvent.blur(first);
    expect(text()).toBe("\\documentclass{article}\n\\usepackage{amsmath}\n\\makeatletter\n\\def\\a{1}\n\\makeatother\n");
  });
});

describe("preamble edits from the panel", () => {
  it("applies to the root text, and drops an edit when the preamble changed before the panel re-read it", async () => {
    const root = "\\documentclass{article}\n\\begin{document}\n\\end{document}\n";
    let live = root;
    const onApply = vi.fn();
    render(
      <DocumentPanel source={root} current={() => live} bibFiles={[]} biber changePresetKeys={null} macros={{}} onApply={onApply} onChangePreset={() => {}} onClose={() => {}} onEditLatex={() => {}} onUndo={() => {}} onRedo={() => {}} invoke={async () => catalogue} />,
    );
    await settle();
    const addOption = (value: string) => {
      fireEvent.click(screen.getByText("Add class option"));
      const add = screen.getByRole("combobox", { name: "Add class option" });
      fireEvent.change(add, { target: { value } });
      fireEvent.keyDown(add, { key: "Enter" });
    };
    addOption("12pt");
    expect(onApply).toHaveBeenLastCalledWith("\\documentclass[12pt]{article}\n\\begin{document}\n\\end{document}\n");
    live = "\\documentclass{report}\n\\begin{document}\n\\end{document}\n";
    addOption("a4paper");
    expect(onApply).toHaveBeenCalledTimes(1);
  });
});
