// The components of the picture blocks mounted into the editor's widgets, and the host that
// EditorHost hands to the editor.
import { createRoot } from "react-dom/client";
import type { MermaidBlockProps, TikzBlockProps } from "../editor/blocks/diagrams";
import { TikzPicture } from "./canvas/TikzPicture";
import { DiagramEditor } from "./diagrams/DiagramEditor";
import { createDiagramsHost, type ComponentHandle, type DiagramsContext, type DiagramsHost } from "./host";
import type { RequesterContext } from "./requester";
import "./pictures.css";

function mount<P>(element: HTMLElement, render: (props: P) => React.ReactNode, props: P): ComponentHandle<P> {
  const root = createRoot(element);
  root.render(render(props));
  return {
    update: (next) => root.render(render(next)),
    destroy: () => queueMicrotask(() => root.unmount()),
  };
}

export function createDiagramRuntime(context: DiagramsContext, mac = false): DiagramsHost<TikzBlockProps, MermaidBlockProps> {
  const requests: RequesterContext = { project: context.project, root: context.root, rootText: context.rootText };
  return createDiagramsHost<TikzBlockProps, MermaidBlockProps>(context, {
    tikz: (element, props) => mount(element, (p: TikzBlockProps) => <TikzPicture props={p} context={requests} />, props),
    mermaid: (element, props, host) =>
      mount(element, (p: MermaidBlockProps) => {
        const files = host.files();
        if (!files) return null;
        return <DiagramEditor props={p} files={files} mac={mac} />;
      }, props),
  });
}
