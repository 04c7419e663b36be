// The workspace's left column: project switcher and palette button, the outline, the file
// tree and the status rows at the bottom.
import { useState, type ReactNode } from "react";
import { ProjectSwitcher, type SwitcherProps } from "../welcome/ProjectSwitcher";
import { FileTree, type FileTreeProps } from "./FileTree";

export type BuildRow =
  | { kind: "idle" }
  | { kind: "missing" }
  | { kind: "building" }
  | { kind: "references" }
  | { kind: "errors"; count: number }
  | { kind: "ok"; seconds: number; tectonic: boolean };

export interface WordCounts {
  total: number;
  text: number;
  headings: number;
  captions: number;
  inlineMath: number;
  displayMath: number;
  files: { path: string; count: number }[];
}

export interface SidebarProps {
  docked: boolean;
  switcher: SwitcherProps;
  paletteChord: string | null;
  onPalette(): void;
  research?: ReactNode;
  outline?: ReactNode;
  tree: FileTreeProps;
  words: WordCounts | null;
  sync?: { label: string; value: string; title: string; onOpen(): void } | null;
  // The layout preset's name, or null without a root file.
  layout: string | null;
  build: BuildRow;
  onShowProblems(): void;
  onDragWindow?(): void;
}

const count = (n: number) => n.toLocaleString("en-US");

export function buildRowText(row: BuildRow): string | null {
  switch (row.kind) {
    case "idle":
      return null;
    case "missing":
      return "No TeX found";
    case "building":
      return "Building...";
    case "references":
      return "Updating references";
    case "errors":
      return row.count === 1 ? "1 error" : `${count(row.count)} errors`;
    case "ok":
      return `${row.seconds.toFixed(1)} s${row.tectonic ? ", Tectonic" : ""}`;
  }
}

export function Sidebar(props: SidebarProps) {
  const [breakdown, setBreakdown] = useState(false);
  const { words, build } = props;
  const buildText = buildRowText(build);
  return (
    <div className="sidebar-content">
      {props.docked ? <div className="sidebar-drag" data-drag-region="" onMouseDown={() => props.onDragWindow?.()} /> : null}
      <div className="sidebar-top">
        <ProjectSwitcher {...props.switcher} />
      </div>
      <button type="button" className="sidebar-search" onClick={props.onPalette}>
        <span>Search or run</span>
        {props.paletteChord ? <kbd>{props.paletteChord}</kbd> : null}
      </button>
      <div className="sidebar-scroll">
        {props.research}
        {props.outline}
        <FileTree {...props.tree} />
      </div>
      <footer className="sidebar-footer">
        {words ? (
          <>
            <button
              type="button"
              className="footer-row"
              aria-expanded={breakdown}
              title="Words in text, headings and captions. Math, commands and comments aren't counted."
              onClick={() => setBreakdown(!breakdown)}
            >
              <span>Words</span>
              <span>{count(words.total)}</span>
            </button>
            {breakdown ? (
              <dl className="word-breakdown">
                <dt>Text</dt>
                <dd>{count(words.text)}</dd>
                <dt>Headings</dt>
                <dd>{count(words.headings)}</dd>
                <dt>Captions and notes</dt>
                <dd>{count(words.captions)}</dd>
                <dt>Equations</dt>
                <dd>{`${count(words.inlineMath)} inline, ${count(words.displayMath)} displayed`}</dd>
                {words.files.length > 1
                  ? words.files.map((file) => (
                      <div key={file.path} className="word-file">
                        <dt>{file.path}</dt>
                        <dd>{count(file.count)}</dd>
                      </div>
                    ))
                  : null}
              </dl>
            ) : null}
          </>
        ) : null}
        {props.sync ? (
          <button type="button" className="footer-row" title={props.sync.title} onClick={props.sync.onOpen}>
            <span>{props.sync.label}</span>
            <span>{props.sync.value}</span>
          </button>
        ) : null}
        {props.layout !== null ? (
          <div className="footer-row">
            <span>Layout</span>
            <span>{props.layout}</span>
          </div>
        ) : null}
        {buildText !== null ? (
          build.kind === "errors" ? (
            <button type="button" className="footer-row build-row" onClick={props.onShowProblems}>
              {buildText}
            </button>
          ) : (
            <div className="footer-row build-row" role="status">
              <span>
                {build.kind === "ok" ? <span className="ok-dot" aria-hidden="true" /> : null}
                {buildText}
              </span>
            </div>
          )
        ) : null}
      </footer>
    </div>
  );
}
