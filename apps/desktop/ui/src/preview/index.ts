// The PDF preview: the viewer, the pane around it, thumbnails of page 1 and find in PDF.
export { PdfViewer } from "./PdfViewer";
export type { PdfViewerOptions, SyncLocation } from "./PdfViewer";
export { PreviewPane } from "./PreviewPane";
export type { PreviewPaneProps, PreviewPaneHandle } from "./PreviewPane";
export { renderFirstPage } from "./renderFirstPage";
export { provideInstallViews } from "./notices";
export type { InstallViews } from "./notices";
export { isStale } from "./paneState";
export type { PreviewZoom } from "./zoom";
export type { SearchStatus } from "./find";
