// The Zotero section: the account, the library new research spaces sync to, and uploads.
import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { failureText } from "../bridge";
import { Choice, Row, Switch } from "./controls";
import type { SettingsStore } from "./store";
import { useSettings } from "./store";
import { defaultZoteroLibrary, type ZoteroAccount } from "./zoteroAccount";

export const ZOTERO_KEY_PAGE = "https://www.zotero.org/settings/keys/new";
const KEY_QUERY = "name=Vask&library_access=1&notes_access=1&write_access=1&all_groups=write";

const refText = (ref: { type: string; id: number }) => `${ref.type}:${ref.id}`;

export function ZoteroRows({
  store,
  accounts,
  rows,
  onOpenUrl,
}: {
  store: SettingsStore;
  accounts: ZoteroAccount;
  rows: ReadonlySet<string>;
  onOpenUrl: (url: string) => void;
}) {
  const settings = useSettings(store);
  const { account, loaded, authFailed, error: loadError } = useSyncExternalStore(accounts.subscribe, () => accounts.state);
  const [key, setKey] = useState("");
  const [busy, setBusy] = useState<"connect" | "disconnect" | null>(null);
  const [error, setError] = useState<string | null>(null);
  const field = useRef<HTMLInputElement>(null);
  useEffect(() => setError(null), [account]);

  const connect = () => {
    setBusy("connect");
    setError(null);
    accounts
      .connect(key.trim())
      .then((connected) => {
        setKey("");
        const writable = connected.libraries.filter((library) => library.writable);
        const stored = settings.zoteroLibrary;
        if (!stored || writable.length === 0) store.update("zoteroLibrary", writable[0]?.ref ?? null);
      })
      .catch((failure: unknown) => {
        setError(failureText(failure));
        field.current?.focus();
      })
      .finally(() => setBusy(null));
  };

  let accountHint: string;
  if (!loaded) accountHint = "Checking...";
  else if (account && authFailed) accountHint = `Zotero no longer accepts the key for ${account.username}. Create a new key and paste it below to reconnect.`;
  else if (account) accountHint = `Connected as ${account.username}. Research spaces with Zotero sync turned on keep their cards in your Zotero library.`;
  else
    accountHint =
      "Vask can keep your research cards in your Zotero library, so they show up in Zotero and on your other devices. It connects with an API key that you make on the Zotero website.";

  const writable = account?.libraries.filter((library) => library.writable) ?? [];
  const chosen = defaultZoteroLibrary(account, settings.zoteroLibrary);
  const showForm = loaded && (!account || authFailed);

  return (
    <>
      {rows.has("zoteroAccount") ? (
        <>
          <Row id="zoteroAccount" label="Zotero account" hint={loadError ?? accountHint}>
            {account && !authFailed ? (
              <button
                type="button"
                disabled={busy !== null}
                onClick={() => {
                  setBusy("disconnect");
                  accounts
                    .disconnect()
                    .catch((failure: unknown) => setError(failureText(failure)))
                    .finally(() => setBusy(null));
                }}
              >
                {busy === "disconnect" ? "Disconnecting..." : "Disconnect"}
              </button>
            ) : loaded ? (
              <button
                type="button"
                onClick={() => {
                  onOpenUrl(`${ZOTERO_KEY_PAGE}?${KEY_QUERY}`);
                  field.current?.focus();
                }}
              >
                Create a key
              </button>
            ) : null}
          </Row>
          {showForm ? (
            <div className="settings-form">
              <label htmlFor="zotero-key">Paste the key</label>
              <p className="settings-hint">
                Create a key on the Zotero website with the button above, keep the access it suggests, save it, and paste the key it shows here.
              </p>
              <input
                id="zotero-key"
                ref={field}
                type="password"
                autoComplete="off"
                placeholder="24 letters and digits"
                value={key}
                onChange={(event) => setKey(event.target.value)}
              />
              <button type="button" disabled={key.trim() === "" || busy !== null} onClick={connect}>
                {busy === "connect" ? "Connecting..." : "Connect"}
              </button>
              {error ? <p className="settings-error" role="alert">{error}</p> : null}
            </div>
          ) : error ? (
            <p className="settings-error" role="alert">{error}</p>
          ) : null}
        </>
      ) : null}
      {account && rows.has("zoteroLibrary") ? (
        <Row
          id="zoteroLibrary"
          label="Library"
          hint={
            writable.length > 0
              ? "Where a research space goes when you turn on sync. Spaces that already sync stay in their library."
              : "This key can't write to any library. Create a new key with write access."
          }
        >
          <Choice
            labelledBy="row-zoteroLibrary"
            disabled={writable.length === 0}
            value={chosen ? refText(chosen.ref) : ""}
            options={writable.map((library) => ({ value: refText(library.ref), label: library.ref.type === "user" ? "My Library" : library.name }))}
            onChange={(value) => {
              const library = writable.find((entry) => refText(entry.ref) === value);
              if (library) store.update("zoteroLibrary", library.ref);
            }}
          />
        </Row>
      ) : null}
      {account && rows.has("zoteroUploads") ? (
        <Row
          id="zoteroUploads"
          label="Upload PDFs and images"
          hint="Copies the files on your cards to Zotero, where they count against your Zotero storage quota. When it's off, Zotero gets the cards without their files."
        >
          <Switch labelledBy="row-zoteroUploads" checked={settings.zoteroUploadFiles} onChange={(value) => store.update("zoteroUploadFiles", value)} />
        </Row>
      ) : null}
    </>
  );
}
