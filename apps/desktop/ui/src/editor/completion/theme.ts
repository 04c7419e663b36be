// Look of the completion rows' kind label.
import { EditorView } from "@codemirror/view";

export const completionTheme = EditorView.baseTheme({
  ".cm-completionKind": {
    marginLeft: "auto",
    paddingLeft: "12px",
    color: "var(--mute)",
    fontFamily: "var(--font-ui)",
    fontSize: "var(--text-2xs)",
  },
});
