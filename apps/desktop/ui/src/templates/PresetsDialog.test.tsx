import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { StarterFile, TemplateInfo } from "../bridge";
import { readPreset } from "../layout";
import { PresetsDialog, type CreateContext, type TemplateFacade } from "./PresetsDialog";
import { SaveTemplateDialog } from "./SaveTemplateDialog";

afterEach(cleanup);

const info = (id: string, kind: string, extra: Partial<TemplateInfo> = {}): TemplateInfo => ({
  id,
  name: `Template ${id}`,
  description: "",
  kind,
  className: kind === "class" ? "jnl" : null,
  classOptions: kind === "class" ? ["review", "twocolumn"] : [],
  bibliographyStyle: kind === "class" ? "jnl" : null,
  files: ["a.tex", "b.cls", "c.bst", "d.png", "e.sty"],
  createdAt: "",
  ...extra,
});

function facade(list: TemplateInfo[]): TemplateFacade & { [K in keyof TemplateFacade]: ReturnType<typeof vi.fn> } {
  let stored = [...list];
  return {
    list: vi.fn(async () => [...stored]),
    importClass: vi.fn(async () => info("new", "class")),
    importPandoc: vi.fn(async () => info("pan", "pandoc")),
    rename: vi.fn(async (id: string, name: string, description: string) => ({ ...stored.find((entry) => entry.id === id)!, name, description })),
    remove: vi.fn(async (id: string) => {
      stored = stored.filter((entry) => entry.id !== id);
    }),
    createProject: vi.fn(async () => "/docs/made"),
    createProjectFromArchive: vi.fn(async () => "/docs/paper"),
    pickFiles: vi.fn(async () => ["/downloads/paper.tar.gz"]),
  } as never;
}

function context(templates: TemplateFacade): CreateContext & { onCreate: ReturnType<typeof vi.fn>; onCreated: ReturnType<typeof vi.fn> } {
  return {
    location: "/docs",
    templates,
    pickLocation: vi.fn(async () => "/elsewhere"),
    pickFolder: vi.fn(async () => "/kit"),
    onCreate: vi.fn(async () => undefined),
    onCreated: vi.fn(async () => undefined),
  };
}

const settle = () => act(async () => {});
// By label or text; the role queries walk the whole accessibility tree and are slow here.
function button(name: string | RegExp, role = "button"): HTMLButtonElement {
  const matches = (text: string) => (typeof name === "string" ? text === name : name.test(text));
  const found = [...document.querySelectorAll<HTMLButtonElement>("button")].filter(
    (element) => (element.getAttribute("role") ?? "button") === role && matches(element.getAttribute("aria-label") ?? element.textContent?.trim() ?? ""),
  );
  if (found.length !== 1) throw new Error(`${found.length} ${role}s named ${String(name)}`);
  return found[0]!;
}

// The dialog is large for jsdom; a loaded machine can take seconds over the first render.
describe("the presets dialog in create mode", () => {
  it("creates from a preset with the project name as the title when none was typed", async () => {
    const create = context(facade([]));
    const onClose = vi.fn();
    render(<PresetsDialog mode="create" create={create} biber onClose={onClose} />);
    await settle();
    fireEvent.change(screen.getByLabelText("Project name"), { target: { value: "  Rods  " } });
    fireEvent.click(button(/^IEEE/));
    fireEvent.click(button("Create project"));
    await settle();
    expect(create.onCreate).toHaveBeenCalledTimes(1);
    const [parent, name, files] = create.onCreate.mock.calls[0] as [string, string, StarterFile[]];
    expect([parent, name]).toEqual(["/docs", "Rods"]);
    expect(files.map((file) => file.path)).toEqual(["main.tex", "refs.bib"]);
    expect(readPreset(files[0]!.contents!)).toMatchObject({ id: "ieee", meta: { title: "Rods" } });
    expect(onClose).toHaveBeenCalled();
  });

  it("keeps each preset's option choices while switching, and shows a failure in the creation line", async () => {
    const create = context(facade([]));
    create.onCreate.mockRejectedValueOnce("/docs/Untitled already exists. Pick another name.");
    render(<PresetsDialog mode="create" create={create} biber onClose={vi.fn()} />);
    await settle();
    fireEvent.click(button("US Letter", "radio"));
    fireEvent.click(button(/^IEEE/));
    fireEvent.click(button(/^Article/));
    expect(button("US Letter", "radio").getAttribute("aria-checked")).toBe("true");
    fireEvent.click(button("Create project"));
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("/docs/Untitled already exists. Pick another name.");
  });

  it("keeps the main button off in the templates category until a template is picked", async () => {
    render(<PresetsDialog mode="create" create={context(facade([]))} biber onClose={vi.fn()} />);
    await settle();
    fireEvent.click(button(/^Your templates/));
    expect(screen.getByText("No templates yet")).toBeTruthy();
    expect(button("Create project").disabled).toBe(true);
  });

  it("removes a template on the second click on the same template only", async () => {
    const templates = facade([info("one", "project"), info("two", "project")]);
    render(<PresetsDialog mode="create" create={context(templates)} biber onClose={vi.fn()} />);
    await settle();
    fireEvent.click(button(/^Your templates/));
    fireEvent.click(button("Remove template"));
    fireEvent.click(button(/Template two/));
    expect(button("Remove template")).toBeTruthy();
    fireEvent.click(button("Remove template"));
    fireEvent.click(button("Click again to remove this template"));
    await settle();
    expect(templates.remove).toHaveBeenCalledWith("two");
    expect(templates.remove).toHaveBeenCalledTimes(1);
    expect(screen.queryByText("Template two")).toBeNull();
  });

  it("renames on leaving a field when the trimmed name changed, and lists the first four files", async () => {
    const templates = facade([info("one", "project")]);
    render(<PresetsDialog mode="create" create={context(templates)} biber onClose={vi.fn()} />);
    await settle();
    fireEvent.click(button(/^Your templates/));
    expect(screen.getByText("5 files: a.tex, b.cls, c.bst, d.png, ...")).toBeTruthy();
    const field = screen.getByLabelText("Template name");
    fireEvent.blur(field);
    expect(templates.rename).not.toHaveBeenCalled();
    fireEvent.change(field, { target: { value: " Renamed " } });
    fireEvent.blur(field);
    await settle();
    expect(templates.rename).toHaveBeenCalledWith("one", "Renamed", "");
  });

  it("creates from a class template with the toggled options in toggle order and its styled refs.bib", async () => {
    const templates = facade([info("kit", "class")]);
    const create = context(templates);
    render(<PresetsDialog mode="create" create={create} biber onClose={vi.fn()} />);
    await settle();
    fireEvent.click(button(/^Your templates/));
    expect(screen.getByText("Add refs.bib, styled with jnl.bst")).toBeTruthy();
    fireEvent.click(button("twocolumn"));
    fireEvent.click(button("review"));
    fireEvent.click(button("Create project"));
    await settle();
    const [id, parent, name, meta, files] = templates.createProject.mock.calls[0] as [string, string, string, unknown, StarterFile[]];
    expect([id, parent, name]).toEqual(["kit", "/docs", "Untitled"]);
    expect(meta).toEqual({ title: "Untitled", authors: [], date: "" });
    expect(files[0]!.contents!.split("\n")[0]).toBe("\\documentclass[twocolumn,review]{jnl}");
    expect(files.map((file) => file.path)).toEqual(["main.tex", "refs.bib"]);
    expect(create.onCreated).toHaveBeenCalledWith("/docs/made");
  });

  it("opens the Pandoc dialog on a missing Pandoc and creates once it is installed", async () => {
    const templates = facade([info("pan", "pandoc")]);
    templates.createProject.mockRejectedValueOnce("pandoc-missing:Converting documents needs Pandoc, which isn't installed yet.");
    const create = context(templates);
    let installed: (() => void) | undefined;
    const FakePandoc = ({ onInstalled }: { onClose(): void; onInstalled?(): void }) => {
      installed = onInstalled;
      return <div>Download Pandoc</div>;
    };
    render(<PresetsDialog mode="create" create={create} biber onClose={vi.fn()} pandocDialog={FakePandoc} />);
    await settle();
    fireEvent.click(button(/^Your templates/));
    fireEvent.click(button("Create project"));
    await settle();
    expect(screen.getByText("Download Pandoc")).toBeTruthy();
    expect(screen.queryByRole("alert")).toBeNull();
    await act(async () => installed!());
    expect(templates.createProject).toHaveBeenCalledTimes(2);
    expect(create.onCreated).toHaveBeenCalledWith("/docs/made");
    expect(screen.queryByText("Download Pandoc")).toBeNull();
  });

  it("names an archive project after the archive when the name is still Untitled", async () => {
    const templates = facade([]);
    render(<PresetsDialog mode="create" create={context(templates)} biber onClose={vi.fn()} />);
    await settle();
    fireEvent.click(button("Project archive..."));
    await settle();
    expect(templates.pickFiles).toHaveBeenCalledWith("Template archive", ["zip", "tar", "gz", "tgz"]);
    expect(templates.createProjectFromArchive).toHaveBeenCalledWith("/downloads/paper.tar.gz", "/docs", "paper");
  });

  it("selects an imported template, and shows an import failure in the template line", async () => {
    const templates = facade([]);
    templates.list.mockResolvedValueOnce([]).mockResolvedValueOnce([info("new", "class")]);
    render(<PresetsDialog mode="create" create={context(templates)} biber onClose={vi.fn()} />);
    await settle();
    fireEvent.click(button("Journal class files..."));
    await settle();
    expect(templates.importClass).toHaveBeenCalledWith(["/kit"]);
    expect((screen.getByLabelText("Template name") as HTMLInputElement).value).toBe("Template new");
    templates.importPandoc.mockRejectedValueOnce("t.tex has no $body$. Pick a Pandoc LaTeX template.");
    templates.pickFiles.mockResolvedValueOnce(["/t.tex"]);
    fireEvent.click(button("Pandoc template..."));
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("t.tex has no $body$. Pick a Pandoc LaTeX template.");
  });
});

describe("the presets dialog in apply mode", () => {
  const source = "\\documentclass{article}\n\\title{Rods}\n\\begin{document}\n\\maketitle\nText.\n\\end{document}\n";

  it("starts from the document's class and title, and hands back the laid-out text", async () => {
    const onApply = vi.fn();
    render(<PresetsDialog mode="apply" source={source} bibFiles={[]} biber onApply={onApply} onClose={vi.fn()} />);
    expect((screen.getByLabelText("Title") as HTMLInputElement).value).toBe("Rods");
    fireEvent.click(button(/^IEEE/));
    fireEvent.click(button("Use IEEE"));
    const text = onApply.mock.calls[0]![0] as string;
    expect(readPreset(text)).toMatchObject({ id: "ieee", meta: { title: "Rods" } });
    expect(text).toContain("Text.");
  });

  it("says Update layout for the document's own preset and marks its card Current; Mod+Enter applies", async () => {
    const laid = "%% Vask preset {\"id\":\"lncs\",\"options\":{},\"meta\":{}}\n\\documentclass{llncs}\n\\begin{document}\n\\end{document}\n";
    const onApply = vi.fn();
    const onClose = vi.fn();
    render(<PresetsDialog mode="apply" source={laid} bibFiles={[]} biber onApply={onApply} onClose={onClose} />);
    expect(button("Update layout")).toBeTruthy();
    expect(screen.getByText("Current")).toBeTruthy();
    fireEvent.keyDown(screen.getByRole("dialog"), { key: "Enter", ctrlKey: true });
    expect(onApply).toHaveBeenCalledTimes(1);
    expect(onClose).toHaveBeenCalled();
  });

  it("shows the layout's warnings for the document", () => {
    const chapters = "\\documentclass{article}\n\\begin{document}\n\\chapter{One}\n\\end{document}\n";
    render(<PresetsDialog mode="apply" source={chapters} bibFiles={[]} biber onApply={vi.fn()} onClose={vi.fn()} />);
    expect(screen.getByText("Article has no chapters, so the \\chapter commands in this document won't build.")).toBeTruthy();
  });
});

describe("the save-as-template dialog", () => {
  it("saves the trimmed name and says where to find it; a failure shows above the buttons", async () => {
    const onSave = vi.fn().mockRejectedValueOnce("The template store can't be written.").mockResolvedValueOnce({});
    render(<SaveTemplateDialog projectName="Rods" onSave={onSave} onClose={vi.fn()} />);
    fireEvent.click(button("Save template"));
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("The template store can't be written.");
    fireEvent.change(screen.getByLabelText("Name"), { target: { value: " Rods kit " } });
    fireEvent.keyDown(screen.getByLabelText("Name"), { key: "Enter" });
    await settle();
    expect(onSave).toHaveBeenLastCalledWith("Rods kit", "");
    expect(screen.getByText('"Rods kit" is saved. Pick it under Your templates when you create a new project.')).toBeTruthy();
  });
});
