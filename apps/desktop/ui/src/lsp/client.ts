// The texlab client of one open project: initialisation with the project as workspace, the
// settings texlab asks for, whole-text document sync, completion and go-to-definition.

import { completionItems, type CompletionItem, type LspPosition } from "./completion";
import type { JsonRpcConnection } from "./connection";
import { fileUri, projectPathOf, rootUri } from "./uri";

export const texlabSettings = {
  build: { onSave: false, forwardSearchAfter: false },
  chktex: { onOpenAndSave: false, onEdit: false },
  diagnosticsDelay: 300,
};

export interface Definition {
  path: string; // project-relative
  line: number; // 1-based
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function configurationAnswer(params: unknown): unknown[] {
  const items = isObject(params) && Array.isArray(params.items) ? params.items : [];
  return items.map((item) => {
    const section = isObject(item) ? item.section : undefined;
    if (section === undefined || section === null) return { texlab: texlabSettings };
    return section === "texlab" ? texlabSettings : null;
  });
}

function startLine(range: unknown): number | null {
  if (!isObject(range) || !isObject(range.start)) return null;
  return typeof range.start.line === "number" ? range.start.line : null;
}

export class LanguageServerClient {
  private readonly connection: JsonRpcConnection;
  private readonly folder: string;
  private readonly versions = new Map<string, number>();

  private constructor(connection: JsonRpcConnection, folder: string) {
    this.connection = connection;
    this.folder = folder;
  }

  static async start(connection: JsonRpcConnection, folder: string, name: string): Promise<LanguageServerClient> {
    connection.onRequest("workspace/configuration", configurationAnswer);
    connection.onRequest("window/workDoneProgress/create", () => null);
    connection.onRequest("client/registerCapability", () => null);
    const root = rootUri(folder);
    await connection.request("initialize", {
      processId: null,
      rootUri: root,
      workspaceFolders: [{ uri: root, name }],
      capabilities: {
        textDocument: {
          synchronization: { didSave: false, dynamicRegistration: false },
          completion: { completionItem: { snippetSupport: false, documentationFormat: ["plaintext"] } },
          definition: { linkSupport: true },
        },
        workspace: { configuration: true, workspaceFolders: true },
      },
      initializationOptions: {},
    });
    await connection.notify("initialized", {});
    return new LanguageServerClient(connection, folder);
  }

  open(path: string, text: string): Promise<void> {
    if (this.versions.has(path)) return this.change(path, text);
    this.versions.set(path, 1);
    return this.connection.notify("textDocument/didOpen", {
      textDocument: { uri: this.uri(path), languageId: path.endsWith(".bib") ? "bibtex" : "latex", version: 1, text },
    });
  }

  change(path: string, text: string): Promise<void> {
    const version = this.versions.get(path);
    if (version === undefined) return this.open(path, text);
    this.versions.set(path, version + 1);
    return this.connection.notify("textDocument/didChange", {
      textDocument: { uri: this.uri(path), version: version + 1 },
      contentChanges: [{ text }],
    });
  }

  async complete(path: string, position: LspPosition, before = ""): Promise<CompletionItem[]> {
    const answer = await this.connection.request("textDocument/completion", {
      textDocument: { uri: this.uri(path) },
      position,
    });
    return completionItems(answer, before);
  }

  async definition(path: string, position: LspPosition): Promise<Definition | null> {
    let answer = await this.connection.request("textDocument/definition", {
      textDocument: { uri: this.uri(path) },
      position,
    });
    if (Array.isArray(answer)) answer = answer[0];
    if (!isObject(answer)) return null;
    const uri = typeof answer.targetUri === "string" ? answer.targetUri : answer.uri;
    const line = startLine(answer.targetSelectionRange) ?? startLine(answer.range);
    if (typeof uri !== "string" || line === null) return null;
    const target = projectPathOf(this.folder, uri);
    return target === null ? null : { path: target, line: line + 1 };
  }

  async shutdown(): Promise<void> {
    try {
      await this.connection.request("shutdown");
      await this.connection.notify("exit");
    } finally {
      this.connection.close();
    }
  }

  private uri(path: string): string {
    return fileUri(this.folder, path);
  }
}
