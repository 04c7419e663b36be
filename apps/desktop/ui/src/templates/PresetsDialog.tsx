// The layout presets dialog: creates a project from a preset, a stored template or an archive
// (create mode), or lays the open document out with another preset (apply mode).
import { useEffect, useMemo, useReducer, useRef, useState, type ComponentType } from "react";
import { failureText, type StarterFile, type TemplateFile, type TemplateInfo, type TemplateMeta } from "../bridge";
import { IS_MAC } from "../app/platform";
import { PandocDialog } from "../convert/PandocDialog";
import {
  applyLayout,
  checkLayout,
  defaultValues,
  emptyMeta,
  layoutOf,
  layoutOfClass,
  layouts,
  readPreset,
  starterFiles,
  type DocumentMeta,
  type OptionValues,
} from "../layout";
import { commandUses, maskComments } from "../layout/tex";
import { trapFocus } from "../widgets/trapFocus";
import { MetadataEditor } from "./MetadataEditor";
import { OptionsEditor } from "./OptionsEditor";
import { tildePath, joinPath } from "./paths";
import { PresetPreview } from "./PresetPreview";
import { archiveProjectName, classStarter, cleanMeta, templateMeta } from "./starters";
import "./templates.css";

export interface TemplateFacade {
  list(): Promise<TemplateInfo[]>;
  importClass(paths: string[]): Promise<TemplateInfo>;
  importPandoc(path: string): Promise<TemplateInfo>;
  rename(id: string, name: string, description: string): Promise<TemplateInfo>;
  remove(id: string): Promise<void>;
  createProject(id: string, parent: string, name: string, meta: TemplateMeta, files: TemplateFile[]): Promise<string>;
  createProjectFromArchive(archive: string, parent: string, name: string): Promise<string>;
  pickFiles(title: string, extensions: string[]): Promise<string[]>;
}

export interface CreateContext {
  location: string;
  templates: TemplateFacade;
  pickLocation(): Promise<string | null>;
  pickFolder(title: string): Promise<string | null>;
  onCreate(parent: string, name: string, files: StarterFile[]): Promise<unknown>;
  onCreated(path: string): Promise<unknown> | void;
}

interface Common {
  biber: boolean;
  onClose(): void;
  pandocDialog?: ComponentType<{ onClose(): void; onInstalled?(): void }>;
}

export type PresetsDialogProps =
  | (Common & { mode: "create"; create: CreateContext })
  | (Common & { mode: "apply"; source: string; bibFiles: string[]; onApply(text: string): void });

type Category = "all" | "papers" | "journals" | "books" | "templates";

const CATEGORIES: readonly [Exclude<Category, "templates">, string][] = [
  ["all", "All presets"],
  ["papers", "Papers"],
  ["journals", "Journals"],
  ["books", "Theses and books"],
];

const KIND_LABELS: Readonly<Record<string, string>> = { class: "Journal class", project: "Project", pandoc: "Pandoc template" };

const PANDOC_MISSING = "pandoc-missing:";

const MOD_ENTER = IS_MAC ? "⌘↵" : "Ctrl+↵";

const fileCount = (n: number) => `${n} ${n === 1 ? "file" : "files"}`;
const templateFiles = (info: TemplateInfo) => (Array.isArray(info.files) ? (info.files as string[]) : []);
const templateText = (info: TemplateInfo, key: string) => (typeof info[key] === "string" ? (info[key] as string) : null);
const classOptionsOf = (info: TemplateInfo) => (Array.isArray(info.classOptions) ? (info.classOptions as string[]) : []);

function documentPreset(source: string): string {
  const marked = readPreset(source);
  if (marked) return marked.id;
  const code = maskComments(source);
  const begin = code.indexOf("\\begin{document}");
  const documentClass = commandUses(source, code, "documentclass", 0, begin < 0 ? code.length : begin)[0];
  return (documentClass && layoutOfClass(documentClass.argument)) || "article";
}

function initialMeta(props: PresetsDialogProps): DocumentMeta {
  if (props.mode === "create") return { ...emptyMeta(), authors: [{ name: "", affiliation: "", email: "" }] };
  const marked = readPreset(props.source);
  if (marked) return structuredClone(marked.meta);
  const layout = layoutOf(documentPreset(props.source))!;
  return readPreset(applyLayout(props.source, layout, {}, null, props.bibFiles).text)?.meta ?? emptyMeta();
}

export function PresetsDialog(props: PresetsDialogProps) {
  const { biber, onClose } = props;
  const create = props.mode === "create" ? props.create : null;
  const Pandoc = props.pandocDialog ?? PandocDialog;
  const ownPreset = props.mode === "apply" ? readPreset(props.source)?.id ?? null : null;

  const [name, setName] = useState("Untitled");
  const [location, setLocation] = useState(create?.location ?? "");
  const [bibliography, setBibliography] = useState(true);
  const [category, setCategory] = useState<Category>("all");
  const [presetId, setPresetId] = useState(() => (props.mode === "apply" ? documentPreset(props.source) : "article"));
  const [valuesById, setValuesById] = useState<Record<string, OptionValues>>(() => {
    if (props.mode !== "apply") return {};
    const marked = readPreset(props.source);
    const id = marked?.id ?? documentPreset(props.source);
    return { [id]: { ...defaultValues(layoutOf(id)!), ...(marked?.options ?? {}) } };
  });
  const meta = useRef<DocumentMeta>(null as unknown as DocumentMeta);
  if (meta.current === null) meta.current = initialMeta(props);
  const keywords = useRef({ text: meta.current.keywords.join(", ") });
  const [, metaEdited] = useReducer((n: number) => n + 1, 0);
  const [templates, setTemplates] = useState<TemplateInfo[]>([]);
  const [selected, setSelected] = useState<string | null>(null);
  const [toggled, setToggled] = useState<Record<string, string[]>>({});
  const [armed, setArmed] = useState<string | null>(null);
  const [templateError, setTemplateError] = useState<string | null>(null);
  const [createError, setCreateError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [pandocRetry, setPandocRetry] = useState<(() => void) | null>(null);
  const dialog = useRef<HTMLDivElement>(null);
  const alive = useRef(true);

  const preset = layoutOf(presetId)!;
  const values = valuesById[presetId] ?? defaultValues(preset);
  const template = templates.find((entry) => entry.id === selected) ?? null;
  const inTemplates = category === "templates";

  const reload = async (select?: string): Promise<TemplateInfo[]> => {
    if (!create) return [];
    const list = await create.templates.list();
    if (!alive.current) return list;
    setTemplates(list);
    setSelected(select ?? list[0]?.id ?? null);
    return list;
  };

  useEffect(() => {
    alive.current = true;
    if (create)
      create.templates
        .list()
        .then((list) => alive.current && setTemplates(list))
        .catch((failure: unknown) => alive.current && setTemplateError(failureText(failure)));
    const trap = dialog.current ? trapFocus(dialog.current) : null;
    // A new project starts with its name; a change of layout with the chosen preset.
    dialog.current?.querySelector<HTMLElement>(create ? ".presets-field input" : ".preset-card[aria-pressed='true']")?.focus();
    return () => {
      alive.current = false;
      trap?.destroy();
    };
    // Loads once when the dialog opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const cleaned = () => cleanMeta(meta.current, keywords.current.text);

  const warnings = useMemo(() => {
    if (inTemplates) return [];
    const source = props.mode === "apply" ? props.source : "";
    const bibFiles = props.mode === "apply" ? props.bibFiles : bibliography ? ["refs.bib"] : [];
    return checkLayout(source, preset, values, { biber, bibFiles }, cleanMeta(meta.current, keywords.current.text)).filter(
      (warning) => warning.option !== "citations",
    );
    // metaEdited's counter re-runs this through the render.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [inTemplates, preset, values, biber, bibliography, props, meta.current.authors.map((a) => `${a.affiliation}|${a.country ?? ""}`).join()]);

  const choosePreset = (id: string) => {
    setPresetId(id);
    setSelected(null);
    setArmed(null);
    setValuesById((current) => (current[id] ? current : { ...current, [id]: defaultValues(layoutOf(id)!) }));
  };

  const chooseCategory = (next: Category) => {
    setCategory(next);
    if (next === "templates" && selected === null && templates.length > 0) setSelected(templates[0]!.id);
    if (next !== "templates" && !layouts.some((layout) => layout.id === presetId && (next === "all" || layout.category === next))) {
      const first = layouts.find((layout) => next === "all" || layout.category === next);
      if (first) choosePreset(first.id);
    }
  };

  const withTitle = (data: DocumentMeta): DocumentMeta => (data.title ? data : { ...data, title: name.trim() });

  const runCreation = async (work: () => Promise<void>) => {
    setBusy(true);
    setCreateError(null);
    try {
      await work();
      if (alive.current) onClose();
    } catch (failure) {
      if (!alive.current) return;
      const message = failureText(failure);
      if (message.startsWith(PANDOC_MISSING)) setPandocRetry(() => () => void runCreation(work));
      else setCreateError(message);
    } finally {
      if (alive.current) setBusy(false);
    }
  };

  const mainDisabled = create ? busy || name.trim() === "" || location === "" || (inTemplates && !template) : busy;

  const main = () => {
    if (mainDisabled) return;
    if (props.mode === "apply") {
      props.onApply(applyLayout(props.source, preset, values, cleaned(), props.bibFiles).text);
      onClose();
      return;
    }
    const context = create!;
    const projectName = name.trim();
    if (inTemplates && template) {
      const data = withTitle(cleaned());
      const style = templateText(template, "bibliographyStyle");
      const files =
        template.kind === "class"
          ? classStarter(templateText(template, "className"), toggled[template.id] ?? [], data, bibliography && style ? style : null)
          : [];
      void runCreation(async () => {
        const path = await context.templates.createProject(template.id, location, projectName, templateMeta(data), files as TemplateFile[]);
        await context.onCreated(path);
      });
      return;
    }
    const files = starterFiles(preset, values, withTitle(cleaned()), { bibliography });
    void runCreation(async () => {
      await context.onCreate(location, projectName, files);
    });
  };

  const fromArchive = async () => {
    if (!create || busy) return;
    let archive: string | undefined;
    try {
      archive = (await create.templates.pickFiles("Template archive", ["zip", "tar", "gz", "tgz"]))[0];
    } catch (failure) {
      setCreateError(failureText(failure));
      return;
    }
    if (!archive) return;
    const chosen = archive;
    void runCreation(async () => {
      const path = await create.templates.createProjectFromArchive(chosen, location, archiveProjectName(name, chosen));
      await create.onCreated(path);
    });
  };

  const importWith = async (pickAndImport: () => Promise<TemplateInfo | null>) => {
    if (!create) return;
    try {
      const info = await pickAndImport();
      if (!info || !alive.current) return;
      setTemplateError(null);
      await reload(info.id);
      setCategory("templates");
    } catch (failure) {
      if (!alive.current) return;
      setTemplateError(failureText(failure));
      setCategory("templates");
    }
  };

  const importClass = () =>
    importWith(async () => {
      const folder = await create!.pickFolder("Choose the folder from the journal's author kit");
      return folder ? create!.templates.importClass([folder]) : null;
    });

  const importPandoc = () =>
    importWith(async () => {
      const [file] = await create!.templates.pickFiles("Pandoc LaTeX template", ["latex", "tex"]);
      return file ? create!.templates.importPandoc(file) : null;
    });

  const removeTemplate = async (id: string) => {
    if (armed !== id) {
      setArmed(id);
      return;
    }
    setArmed(null);
    try {
      await create!.templates.remove(id);
      setSelected(null);
      await reload();
    } catch (failure) {
      setTemplateError(failureText(failure));
    }
  };

  const commitRename = async (info: TemplateInfo, nextName: string, nextDescription: string) => {
    const trimmedName = nextName.trim();
    const trimmedDescription = nextDescription.trim();
    if (trimmedName === "" || (trimmedName === info.name && trimmedDescription === info.description)) return;
    try {
      const answer = await create!.templates.rename(info.id, trimmedName, trimmedDescription);
      setTemplates((list) => list.map((entry) => (entry.id === info.id ? answer : entry)));
    } catch (failure) {
      setTemplateError(failureText(failure));
    }
  };

  const classTemplateStyle = template?.kind === "class" ? templateText(template, "bibliographyStyle") : null;
  const showSwitch = create !== null && (!inTemplates || !template || classTemplateStyle !== null);
  const mainLabel = create ? "Create project" : presetId === ownPreset ? "Update layout" : `Use ${preset.name}`;
  const shownPresets = layouts.filter((layout) => category === "all" || layout.category === category);
  const intro = inTemplates
    ? "Templates you saved or imported. Their files are copied into each new project."
    : create
      ? "Pick a layout for the new project. Vask creates a folder with main.tex and sets up the preamble for you."
      : "Your text stays as it is. The preamble, title block and bibliography commands follow the preset.";
  const fullPath = joinPath(location, name.trim());

  // The cards are one stop of the Tab order; the arrow keys move among them and choose.
  const moveAmongCards = (event: React.KeyboardEvent<HTMLDivElement>) => {
    const step = ({ ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 } as Record<string, number>)[event.key];
    if (!step) return;
    const cards = [...event.currentTarget.querySelectorAll<HTMLButtonElement>(".preset-card")];
    const at = cards.indexOf(document.activeElement as HTMLButtonElement);
    if (at < 0) return;
    event.preventDefault();
    const next = cards[(at + step + cards.length) % cards.length]!;
    next.focus();
    next.click();
  };

  return (
    <div className="vask-scrim presets-scrim" onClick={(event) => event.target === event.currentTarget && onClose()}>
      <div
        ref={dialog}
        className="vask-dialog presets-dialog"
        role="dialog"
        aria-modal="true"
        aria-label={create ? "New project" : "Change layout preset"}
        onKeyDown={(event) => {
          if (pandocRetry) return;
          if (event.key === "Escape") {
            event.preventDefault();
            event.stopPropagation();
            onClose();
          } else if (event.key === "Enter" && (IS_MAC ? event.metaKey : event.ctrlKey)) {
            event.preventDefault();
            event.stopPropagation();
            main();
          }
        }}
      >
        <button type="button" className="presets-close" aria-label="Close" onClick={onClose}>
          ×
        </button>
        <nav className="presets-categories">
          <h3>Layout</h3>
          {CATEGORIES.map(([id, label]) => (
            <button key={id} type="button" aria-pressed={category === id} onClick={() => chooseCategory(id)}>
              {label}
            </button>
          ))}
          {create ? (
            <>
              <button type="button" aria-pressed={inTemplates} onClick={() => chooseCategory("templates")}>
                Your templates{templates.length > 0 ? <span className="presets-count">{templates.length}</span> : null}
              </button>
              <h3>Import</h3>
              <button type="button" onClick={() => void importClass()}>
                Journal class files...
              </button>
              <button type="button" onClick={() => void importPandoc()}>
                Pandoc template...
              </button>
              <button type="button" disabled={busy} onClick={() => void fromArchive()}>
                Project archive...
              </button>
            </>
          ) : null}
        </nav>

        <section className="presets-main">
          <p className="presets-intro">{intro}</p>
          <div className="presets-grid" onKeyDown={moveAmongCards}>
            {inTemplates ? (
              templates.length === 0 ? (
                <div className="presets-empty">
                  <strong>No templates yet</strong>
                  <p>
                    Import the class files from a journal's author kit, a Pandoc LaTeX template, or an Overleaf or arXiv archive. To reuse one of your
                    projects, open it and run "Save project as template" from the command palette.
                  </p>
                </div>
              ) : (
                templates.map((info) => (
                  <button
                    key={info.id}
                    type="button"
                    className="preset-card template-card"
                    aria-pressed={info.id === selected}
                    tabIndex={info.id === (selected ?? templates[0]?.id) ? 0 : -1}
                    onClick={() => {
                      setSelected(info.id);
                      setArmed(null);
                    }}
                  >
                    <span className="template-kind">{KIND_LABELS[String(info.kind)] ?? "Project"}</span>
                    <code>{templateText(info, "className") ?? (info.kind === "pandoc" ? "$body$" : "")}</code>
                    <span className="preset-name">{info.name}</span>
                    <span className="template-files">{fileCount(templateFiles(info).length)}</span>
                  </button>
                ))
              )
            ) : (
              shownPresets.map((layout) => (
                <button
                  key={layout.id}
                  type="button"
                  className="preset-card"
                  data-preset={layout.id}
                  aria-pressed={layout.id === presetId}
                  tabIndex={layout.id === (shownPresets.some((shown) => shown.id === presetId) ? presetId : shownPresets[0]?.id) ? 0 : -1}
                  onClick={() => choosePreset(layout.id)}
                >
                  <PresetPreview id={layout.id} />
                  <span className="preset-name">
                    {layout.name}
                    {layout.id === ownPreset ? <span className="preset-current">Current</span> : null}
                  </span>
                  <code>{layout.className}</code>
                </button>
              ))
            )}
          </div>
        </section>

        <aside className="presets-settings">
          {create ? (
            <>
              <label className="presets-field">
                Project name
                <input value={name} onChange={(event) => setName(event.target.value)} />
              </label>
              <div className="presets-location">
                <span>Location</span>
                <span className="presets-path" title={fullPath}>
                  {tildePath(location)}/{name.trim()}
                </span>
                <button
                  type="button"
                  onClick={() =>
                    void create
                      .pickLocation()
                      .then((chosen) => chosen && alive.current && setLocation(chosen))
                      .catch((failure: unknown) => setCreateError(failureText(failure)))
                  }
                >
                  Change
                </button>
              </div>
              {showSwitch ? (
                <label className="presets-switch">
                  <input type="checkbox" role="switch" checked={bibliography} onChange={(event) => setBibliography(event.target.checked)} />
                  {classTemplateStyle && inTemplates ? `Add refs.bib, styled with ${classTemplateStyle}.bst` : "Add refs.bib for references"}
                </label>
              ) : null}
            </>
          ) : null}
          {templateError ? (
            <p className="vask-dialog-error template-error" role="alert">
              {templateError}
            </p>
          ) : null}

          {inTemplates ? (
            template ? (
              <TemplateSettings
                key={template.id}
                info={template}
                toggled={toggled[template.id] ?? []}
                armed={armed === template.id}
                onToggle={(option) =>
                  setToggled((current) => {
                    const list = current[template.id] ?? [];
                    return { ...current, [template.id]: list.includes(option) ? list.filter((entry) => entry !== option) : [...list, option] };
                  })
                }
                onRename={(nextName, nextDescription) => void commitRename(template, nextName, nextDescription)}
                onRemove={() => void removeTemplate(template.id)}
                metadata={
                  template.kind === "project" ? null : (
                    <MetadataEditor meta={meta.current} keywords={keywords.current} needsCountry={false} idPrefix="template" onEdit={metaEdited} />
                  )
                }
              />
            ) : templates.length > 0 ? (
              <p className="presets-hint">Pick a template on the left.</p>
            ) : null
          ) : (
            <>
              <p className="presets-description">{preset.description}</p>
              <ul className="presets-details">
                {preset.details.map((detail) => (
                  <li key={detail}>{detail}</li>
                ))}
              </ul>
              <OptionsEditor
                options={preset.options}
                values={values}
                idPrefix="presets"
                biber={biber}
                onChange={(id, value) => setValuesById((current) => ({ ...current, [presetId]: { ...values, [id]: value } }))}
              />
              <MetadataEditor meta={meta.current} keywords={keywords.current} needsCountry={presetId === "acm"} idPrefix="presets" onEdit={metaEdited} />
            </>
          )}
          {createError ? (
            <p className="vask-dialog-error create-error" role="alert">
              {createError}
            </p>
          ) : null}
          {warnings.map((warning) => (
            <p key={warning.message} className={`layout-warning ${warning.severity}`}>
              {warning.message}
            </p>
          ))}
        </aside>

        <footer className="presets-footer vask-dialog-buttons">
          <span className="presets-keyhint">
            {MOD_ENTER}
            {create ? " to create" : " to apply"}
          </span>
          <span className="vask-dialog-gap" />
          <button type="button" onClick={onClose}>
            Cancel
          </button>
          <button type="button" className="primary" disabled={mainDisabled} onClick={main}>
            {mainLabel}
          </button>
        </footer>
        {pandocRetry ? (
          <Pandoc
            onClose={() => setPandocRetry(null)}
            onInstalled={() => {
              const retry = pandocRetry;
              setPandocRetry(null);
              retry();
            }}
          />
        ) : null}
      </div>
    </div>
  );
}

function TemplateSettings({
  info,
  toggled,
  armed,
  onToggle,
  onRename,
  onRemove,
  metadata,
}: {
  info: TemplateInfo;
  toggled: string[];
  armed: boolean;
  onToggle(option: string): void;
  onRename(name: string, description: string): void;
  onRemove(): void;
  metadata: React.ReactNode;
}) {
  const [name, setName] = useState(info.name);
  const [description, setDescription] = useState(info.description);
  const files = templateFiles(info);
  const className = templateText(info, "className");
  const options = classOptionsOf(info);
  const kind = KIND_LABELS[String(info.kind)] ?? "Project";
  return (
    <div className="template-settings">
      <label className="presets-field">
        Template name
        <input value={name} onChange={(event) => setName(event.target.value)} onBlur={() => onRename(name, description)} />
      </label>
      <label className="presets-field">
        Description
        <input placeholder="Optional" value={description} onChange={(event) => setDescription(event.target.value)} onBlur={() => onRename(name, description)} />
      </label>
      <p className="template-facts">{className ? `${kind}, class ${className}` : kind}</p>
      <p className="template-facts">
        {files.length} {files.length === 1 ? "file" : "files"}: {files.slice(0, 4).join(", ")}
        {files.length > 4 ? ", ..." : ""}
      </p>
      {info.kind === "pandoc" ? <p className="template-facts">Pandoc fills in the title, authors and date.</p> : null}
      {info.kind === "class" && options.length > 0 ? (
        <div className="template-options">
          <span>Class options</span>
          <p>Options the class declares. Leave them all off for the journal's defaults.</p>
          {options.map((option) => (
            <button key={option} type="button" className="chip" aria-pressed={toggled.includes(option)} onClick={() => onToggle(option)}>
              {option}
            </button>
          ))}
        </div>
      ) : null}
      {metadata}
      <button type="button" className="template-remove" onClick={onRemove}>
        {armed ? "Click again to remove this template" : "Remove template"}
      </button>
    </div>
  );
}
