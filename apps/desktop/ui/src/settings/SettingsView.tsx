// The Settings dialog: seven sections, a search over every row, and Restore defaults.
import { useCallback, useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { appVersion, failureText, openUrl, workspaceCommands, type Toolchain } from "../bridge";
import { IS_MAC } from "../app/platform";
import type { FrameController, SettingsSection } from "../app/FrameController";
import { chordFor } from "../commands/bindings";
import { chordLabel } from "../commands/chord";
import { ShortcutEditor, shortcutsMatch } from "../commands/ShortcutEditor";
import { EDITOR_MODES, nextEditorMode } from "../commands/table";
import { About } from "../widgets/About";
import { trapFocus } from "../widgets/trapFocus";
import { Choice, NumberControl, Row, Segments, Switch } from "./controls";
import { PandocRow } from "./PandocRow";
import { COLUMN_WIDTHS, defaultOf, NUMBER_RANGES, type Settings } from "./schema";
import { normalizeQuery, RESTORE_KEYS, ROWS, searchRows, SECTIONS, type RowKey, type SectionId } from "./sections";
import type { SettingsStore } from "./store";
import { useSettings } from "./store";
import { TexRow } from "./TexRow";
import { ZoteroRows } from "./ZoteroRows";
import { zoteroAccount } from "./zoteroAccount";
import "./settings.css";

const show = (chord: string) => chordLabel(chord, IS_MAC);

function chordOr(settings: Settings, id: string, fallback: string): string {
  return show(chordFor(id, settings.shortcuts) ?? fallback);
}

export function SettingsView({ frame, section }: { frame: FrameController; section: SettingsSection }) {
  const store = frame.settings;
  const settings = useSettings(store);
  const frameState = useSyncExternalStore(frame.subscribe, () => frame.state);
  const [query, setQuery] = useState("");
  const [recording, setRecording] = useState(false);
  const [toolchain, setToolchain] = useState<Toolchain | null>(null);
  const [toolchainError, setToolchainError] = useState<string | null>(null);
  const [version, setVersion] = useState<string | null>(null);
  const accounts = useMemo(() => zoteroAccount(), []);
  const zotero = useSyncExternalStore(accounts.subscribe, () => accounts.state);
  const dialog = useRef<HTMLDivElement>(null);
  const search = useRef<HTMLInputElement>(null);
  const updaterEnabled = frameState.updaterEnabled;

  const close = () => frame.closeSettings();
  const choose = (id: SectionId) => {
    setQuery("");
    frame.openSettings(id);
  };
  const open = (url: string) => void openUrl(url).catch((error: unknown) => frame.notify(`Couldn't open ${url}: ${failureText(error)}`));
  const loadToolchain = () =>
    workspaceCommands
      .toolchain()
      .then((answer) => {
        setToolchain(answer);
        setToolchainError(null);
      })
      .catch((error: unknown) => setToolchainError(failureText(error)));
  // Stable, so the TeX row's listener on the installer stays one subscription.
  const reloadToolchain = useCallback(() => void loadToolchain(), []);

  useEffect(() => {
    const trap = dialog.current ? trapFocus(dialog.current) : null;
    search.current?.focus();
    void accounts.load();
    void loadToolchain();
    appVersion()
      .then(setVersion)
      .catch(() => setVersion(null));
    return () => trap?.destroy();
  }, []);

  // Escape and Ctrl+F, also when the focus is on the page's body.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (recording) return;
      const inside = dialog.current?.contains(event.target as Node) || event.target === document.body;
      if (!inside) return;
      if (event.key === "Escape") {
        event.preventDefault();
        event.stopPropagation();
        if (query !== "") {
          setQuery("");
          search.current?.focus();
        } else close();
      } else if ((event.ctrlKey || event.metaKey) && (event.key === "f" || event.key === "F")) {
        event.preventDefault();
        event.stopPropagation();
        search.current?.focus();
      }
    };
    document.addEventListener("keydown", onKey, true);
    return () => document.removeEventListener("keydown", onKey, true);
  }, [query, recording]);

  const normalized = normalizeQuery(query);
  const rowsIn = (id: SectionId): RowKey[] =>
    ROWS.filter((row) => row.section === id && (row.key !== "updates" || updaterEnabled)).map((row) => row.key);

  const renderRow = (key: RowKey) => {
    const labelled = `row-${key}`;
    switch (key) {
      case "theme":
        return (
          <Row key={key} id={key} label="Appearance" hint="The PDF preview always shows the page in its real colours.">
            <Segments
              labelledBy={labelled}
              value={settings.theme}
              options={[
                { value: "system", label: "Match system" },
                { value: "light", label: "Light" },
                { value: "dark", label: "Dark" },
              ]}
              onChange={(value) => store.update("theme", value)}
            />
          </Row>
        );
      case "reopen":
        return (
          <Row key={key} id={key} label="Reopen the last project" hint="Vask opens the project you worked on last when it starts.">
            <Switch labelledBy={labelled} checked={settings.reopenLastProject} onChange={(v) => store.update("reopenLastProject", v)} />
          </Row>
        );
      case "autosave":
        return (
          <Row
            key={key}
            id={key}
            label="Save automatically"
            hint={`Saves your files a moment after you stop typing and when you switch to another app. Turn it off to save only with ${chordOr(settings, "save", "Mod+S")}.`}
          >
            <Switch labelledBy={labelled} checked={settings.autosave} onChange={(v) => store.update("autosave", v)} />
          </Row>
        );
      case "updates":
        return (
          <Row
            key={key}
            id={key}
            label="Check for updates automatically"
            hint="Vask looks for a new version once a day and tells you when one is ready. It never installs anything without asking."
          >
            <Switch labelledBy={labelled} checked={settings.checkForUpdates} onChange={(v) => store.update("checkForUpdates", v)} />
          </Row>
        );
      case "fontSize":
        return (
          <Row key={key} id={key} label="Text size" hint="Size of the source text in points.">
            <NumberControl labelledBy={labelled} value={settings.editorFontSize} range={NUMBER_RANGES.editorFontSize} onChange={(v) => store.update("editorFontSize", v)} />
          </Row>
        );
      case "lineHeight":
        return (
          <Row key={key} id={key} label="Line spacing" hint="Space between lines, as a multiple of the text size.">
            <NumberControl
              labelledBy={labelled}
              decimals={2}
              value={settings.editorLineHeight}
              range={NUMBER_RANGES.editorLineHeight}
              onChange={(v) => store.update("editorLineHeight", v)}
            />
          </Row>
        );
      case "width": {
        const characters = Math.round(COLUMN_WIDTHS[settings.editorWidth] / (settings.editorFontSize * 0.6));
        return (
          <Row key={key} id={key} label="Column width" hint={`Longest line before the text wraps, about ${characters} characters.`}>
            <Segments
              labelledBy={labelled}
              value={settings.editorWidth}
              options={[
                { value: "narrow", label: "Narrow" },
                { value: "normal", label: "Normal" },
                { value: "wide", label: "Wide" },
              ]}
              onChange={(v) => store.update("editorWidth", v)}
            />
          </Row>
        );
      }
      case "dim":
        return (
          <Row
            key={key}
            id={key}
            label="Dim other paragraphs"
            hint="Focus mode. Fades everything except the paragraph you are writing. The Focus button in the toolbar switches it too."
          >
            <Switch labelledBy={labelled} checked={settings.dimParagraphs} onChange={(v) => store.update("dimParagraphs", v)} />
          </Row>
        );
      case "fadeWhileTyping":
        return (
          <Row key={key} id={key} label="Fade the interface while typing" hint="Softens the sidebar and toolbar while you write. Moving the pointer brings them back.">
            <Switch labelledBy={labelled} checked={settings.fadeWhileTyping} onChange={(v) => store.update("fadeWhileTyping", v)} />
          </Row>
        );
      case "inline":
        return (
          <Row
            key={key}
            id={key}
            label="Editor mode"
            hint={`How much LaTeX markup the editor shows. ${chordOr(settings, "editor-mode-next", "Mod+Shift+R")} or the switch above the text changes it.`}
          >
            <ModeChoice store={store} settings={settings} labelledBy={labelled} />
          </Row>
        );
      case "includedFiles":
        return (
          <Row
            key={key}
            id={key}
            label="Included files"
            hint="Files added with \input or \include show their text right in place, or as a card that opens the file."
          >
            <Segments
              labelledBy={labelled}
              value={settings.includedFiles}
              options={[
                { value: "inPlace", label: "In place" },
                { value: "cards", label: "As link cards" },
              ]}
              onChange={(v) => store.update("includedFiles", v)}
            />
          </Row>
        );
      case "spellcheck":
        return (
          <Row key={key} id={key} label="Check spelling" hint="Underlines misspelled words in the text. Commands, math and labels are skipped.">
            <Switch labelledBy={labelled} checked={settings.spellcheck} onChange={(v) => store.update("spellcheck", v)} />
          </Row>
        );
      case "spellLanguage":
        return (
          <Row key={key} id={key} label="Spelling language" hint={`"From the document" follows the babel or polyglossia language.`}>
            <Choice
              labelledBy={labelled}
              disabled={!settings.spellcheck}
              value={settings.spellLanguage}
              options={[
                { value: "auto", label: "From the document" },
                { value: "en-US", label: "English (US)" },
                { value: "en-GB", label: "English (UK)" },
              ]}
              onChange={(v) => store.update("spellLanguage", v)}
            />
          </Row>
        );
      case "buildWhileTyping":
        return (
          <Row
            key={key}
            id={key}
            label="Build while typing"
            hint={`Updates the preview as you write. Turn it off to build only with ${chordOr(settings, "build", "Mod+R")} or on save.`}
          >
            <Switch labelledBy={labelled} checked={settings.buildWhileTyping} onChange={(v) => store.update("buildWhileTyping", v)} />
          </Row>
        );
      case "buildDelay":
        return (
          <Row key={key} id={key} label="Time between builds" hint="Shortest gap between two builds while you type. Raise it on battery or for long documents.">
            <NumberControl
              labelledBy={labelled}
              unit="ms"
              disabled={!settings.buildWhileTyping}
              value={settings.buildDelay}
              range={NUMBER_RANGES.buildDelay}
              onChange={(v) => store.update("buildDelay", v)}
            />
          </Row>
        );
      case "tex":
        return toolchainError ? (
          <Row key={key} id={key} label="TeX distribution" hint={toolchainError} />
        ) : (
          <TexRow key={key} toolchain={toolchain} onOpenUrl={open} onInstallFinished={reloadToolchain} />
        );
      case "pandoc":
        return <PandocRow key={key} onInstall={(done) => frame.openPandocDialog(done)} />;
      case "fetchPreviews":
        return (
          <Row
            key={key}
            id={key}
            label="Fetch link previews"
            hint="When you keep a link, Vask loads the page's title, description and preview image, and saves a readable copy in the project. Turn it off to fetch only when you ask."
          >
            <Switch labelledBy={labelled} checked={settings.fetchPreviews} onChange={(v) => store.update("fetchPreviews", v)} />
          </Row>
        );
      case "captureAnywhere": {
        const chord = chordFor("capture", settings.shortcuts);
        return (
          <Row
            key={key}
            id={key}
            label="Add from any app"
            hint={
              <>
                {chord
                  ? `Press ${show(chord)} in any app to bring Vask forward with what's on the clipboard. Change the keys in Keyboard shortcuts.`
                  : `Give "Add to research" a shortcut in Keyboard shortcuts to use this.`}
                {settings.captureAnywhere && chord && frameState.captureError ? (
                  <span className="settings-error" role="alert">
                    {" "}
                    {frameState.captureError}
                  </span>
                ) : null}
              </>
            }
          >
            <Switch labelledBy={labelled} checked={settings.captureAnywhere} onChange={(v) => store.update("captureAnywhere", v)} />
          </Row>
        );
      }
      default:
        return null;
    }
  };

  const renderSection = (id: SectionId, rows: RowKey[]) => {
    if (id === "shortcuts")
      return <ShortcutEditor store={store} updaterEnabled={updaterEnabled} searchFilter={normalized ? normalized : null} onRecording={setRecording} />;
    if (id === "about") return <About version={version} />;
    if (id === "zotero") return <ZoteroRows store={store} accounts={accounts} rows={new Set(rows)} onOpenUrl={open} />;
    return rows.map(renderRow);
  };

  const results = normalized ? searchRows(normalized, updaterEnabled) : null;
  if (results && shortcutsMatch(normalized, settings.shortcuts, updaterEnabled)) results.set("shortcuts", []);
  const orderedResults = results ? SECTIONS.filter((entry) => results.has(entry.id)) : [];
  const restoreKeys = RESTORE_KEYS[section];
  const showRestore = !results && restoreKeys !== undefined && (section !== "zotero" || zotero.account !== null);
  const title = results ? "Search results" : (SECTIONS.find((entry) => entry.id === section)?.label ?? "");

  return (
    <div className="settings-layer">
      <div className="settings-scrim" aria-label="Close settings" onClick={close} />
      <div ref={dialog} className="settings-dialog" role="dialog" aria-modal="true" aria-label="Settings" tabIndex={-1}>
        <nav className="settings-nav">
          <h2>Settings</h2>
          <input
            ref={search}
            type="search"
            placeholder="Search settings"
            aria-label="Search settings"
            value={query}
            onChange={(event) => setQuery(event.target.value)}
          />
          {SECTIONS.map((entry) => (
            <button key={entry.id} type="button" aria-current={!results && entry.id === section ? "page" : undefined} onClick={() => choose(entry.id)}>
              {entry.label}
            </button>
          ))}
        </nav>
        <div className="settings-content">
          <div className="settings-title">
            <h3>{title}</h3>
            <button type="button" className="settings-close" aria-label="Close" onClick={close}>
              ×
            </button>
          </div>
          <div className="settings-rows">
            {results
              ? orderedResults.length === 0
                ? <p>{`No setting matches "${query.trim()}".`}</p>
                : orderedResults.map((entry) => (
                    <section key={entry.id} className="settings-result">
                      <h4>{entry.label}</h4>
                      {renderSection(entry.id, results.get(entry.id) ?? [])}
                    </section>
                  ))
              : renderSection(section, rowsIn(section))}
          </div>
          {showRestore ? (
            <div className="settings-footer">
              <button type="button" className="link" onClick={() => restoreDefaults(store, section)}>
                Restore defaults
              </button>
            </div>
          ) : null}
        </div>
      </div>
    </div>
  );
}

export function restoreDefaults(store: SettingsStore, section: SectionId): void {
  for (const key of RESTORE_KEYS[section] ?? []) store.update(key, defaultOf(key));
}

function ModeChoice({ store, settings, labelledBy }: { store: SettingsStore; settings: Settings; labelledBy: string }) {
  const refs = useRef<(HTMLButtonElement | null)[]>([]);
  return (
    <div className="mode-choice" role="radiogroup" aria-labelledby={labelledBy}>
      {EDITOR_MODES.map((mode, index) => (
        <button
          key={mode.id}
          ref={(element) => {
            refs.current[index] = element;
          }}
          type="button"
          role="radio"
          aria-checked={settings.editorMode === mode.id}
          tabIndex={settings.editorMode === mode.id ? 0 : -1}
          onClick={() => store.update("editorMode", mode.id)}
          onKeyDown={(event) => {
            const step = event.key === "ArrowLeft" || event.key === "ArrowUp" ? -1 : event.key === "ArrowRight" || event.key === "ArrowDown" ? 1 : 0;
            if (step === 0) return;
            event.preventDefault();
            const next = nextEditorMode(settings.editorMode, step);
            store.update("editorMode", next);
            refs.current[EDITOR_MODES.findIndex((m) => m.id === next)]?.focus();
          }}
        >
          <span className="mode-name">{mode.label}</span>
          <span className="mode-description">{mode.description}</span>
        </button>
      ))}
    </div>
  );
}
