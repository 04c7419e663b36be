export { UpdateChecker, type UpdateView } from "./UpdateChecker";
export { UpdatePrompt } from "./UpdatePrompt";
export { summarizeNotes } from "./notes";
export { failureMessage } from "./messages";
export { shellUpdateService, type UpdateService, type UpdateHandle, type DownloadEvent } from "./service";
export { attachUpdateChecker } from "./mount";
