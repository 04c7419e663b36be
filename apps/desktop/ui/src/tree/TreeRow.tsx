// One drawn item of the file tree: icon, split name, change mark, dirty dot and root tag.
import type { DragEvent, KeyboardEvent, MouseEvent } from "react";
import type { TreeFile } from "./FileTree";
import { folderChangeTitle, treeChangeLabel, type ChangeKind, type FolderChange, type Row } from "./model";
import { fileKind, splitName } from "./paths";

export interface TreeRowProps {
  row: Extract<Row, { type: "item" }>;
  top: number;
  file: TreeFile | undefined;
  active: boolean;
  tabbable: boolean;
  change: ChangeKind | undefined;
  folderChange: FolderChange | null;
  title: string;
  block: string | undefined;
  draggable: boolean;
  onClick(): void;
  onContextMenu(event: MouseEvent): void;
  onKeyDown(event: KeyboardEvent): void;
  onDragStart(event: DragEvent): void;
  onDragEnd(): void;
}

export function TreeRow(props: TreeRowProps) {
  const { row, file, change, folderChange } = props;
  const { node } = row;
  const name = splitName(node.name, node.folder);
  return (
    <div
      role="treeitem"
      className={props.active ? "tree-row active" : "tree-row"}
      data-row="item"
      data-path={node.path}
      data-folder={String(node.folder)}
      data-block={props.block}
      data-change={change}
      data-folder-change={folderChange?.status}
      aria-level={row.depth + 1}
      aria-setsize={row.size}
      aria-posinset={row.position}
      aria-expanded={node.folder ? row.expanded : undefined}
      aria-selected={node.folder ? undefined : props.active}
      aria-haspopup="menu"
      tabIndex={props.tabbable ? 0 : -1}
      title={props.title}
      draggable={props.draggable}
      style={{ top: props.top, paddingLeft: 4 + 14 * row.depth }}
      onClick={props.onClick}
      onContextMenu={props.onContextMenu}
      onKeyDown={props.onKeyDown}
      onDragStart={props.onDragStart}
      onDragEnd={props.onDragEnd}
    >
      {Array.from({ length: row.depth }, (_, level) => (
        <span key={level} className="tree-guide" style={{ left: 4 + 14 * level + 6 }} aria-hidden="true" />
      ))}
      <span className={`tree-icon kind-${node.folder ? (row.expanded ? "folder-open" : "folder") : fileKind(node.path)}`} aria-hidden="true" />
      <span className="tree-name">
        <span className="name-head">{name.head}</span>
        <span className="name-tail">
          {name.tail}
          {name.extension}
        </span>
      </span>
      {change ? <span className="tree-hidden">, {treeChangeLabel(change)}</span> : null}
      {folderChange ? <span className="tree-hidden">, {folderChangeTitle(folderChange)}</span> : null}
      {folderChange ? <span className="tree-change-dot" data-change={folderChange.status} aria-hidden="true" /> : null}
      {file?.dirty ? <span className="tree-dirty" title="Unsaved changes" /> : null}
      {file?.root ? <span className="tree-tag">root</span> : null}
    </div>
  );
}

