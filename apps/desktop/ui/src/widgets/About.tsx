// The program's identity and the credits of the open-source software it carries.
import { useEffect, useRef, useState } from "react";
import { openUrl } from "../bridge";
import { failureText } from "../bridge";
import { creditTabs, KIND_LABELS, licenceName, passesFilter, type CreditTab, type Credits } from "./credits";
import { AppIcon } from "./AppIcon";
import "./widgets.css";

type Load = { state: "loading" } | { state: "failed"; message: string } | { state: "ready"; credits: Credits };

export const CREDITS_URL = "/third-party.json";

export function About({ version }: { version: string | null }) {
  const [load, setLoad] = useState<Load>({ state: "loading" });
  const [tab, setTab] = useState(0);
  const [filter, setFilter] = useState("");
  const [openEntry, setOpenEntry] = useState<string | null>(null);
  const tabRefs = useRef<(HTMLButtonElement | null)[]>([]);

  useEffect(() => {
    let alive = true;
    fetch(CREDITS_URL)
      .then(async (response) => {
        if (!response.ok) throw new Error(`The licence list couldn't load (${response.status}).`);
        const credits = (await response.json()) as Credits;
        if (alive) setLoad({ state: "ready", credits });
      })
      .catch((error: unknown) => {
        if (alive) setLoad({ state: "failed", message: failureText(error) });
      });
    return () => {
      alive = false;
    };
  }, []);

  const tabs: CreditTab[] = load.state === "ready" ? creditTabs(load.credits) : [];
  const chooseTab = (index: number) => {
    setTab(index);
    setOpenEntry(null);
  };

  return (
    <div className="about">
      <div className="about-identity">
        <AppIcon size={56} />
        <div>
          <div className="about-name">Vask</div>
          <div className="about-version">{version === null ? "" : `Version ${version}`}</div>
          <div className="about-maker">© 2026 The Vask developers</div>
        </div>
      </div>
      <p>A LaTeX editor with a live preview, for macOS, Windows, and Linux.</p>
      <h3>Open-source software</h3>
      <p>Vask is built on open-source software. Thank you to everyone who made it. Each entry lists its licence and the full licence text.</p>
      {load.state === "loading" ? <p>Loading the list...</p> : null}
      {load.state === "failed" ? <p role="alert">{load.message}</p> : null}
      {load.state === "ready" ? (
        <>
          <div role="tablist" className="about-tabs">
            {tabs.map((item, index) => (
              <button
                key={item.id}
                ref={(element) => {
                  tabRefs.current[index] = element;
                }}
                type="button"
                role="tab"
                aria-selected={index === tab}
                tabIndex={index === tab ? 0 : -1}
                onClick={() => chooseTab(index)}
                onKeyDown={(event) => {
                  if (event.key !== "ArrowLeft" && event.key !== "ArrowRight") return;
                  event.preventDefault();
                  const next = (index + (event.key === "ArrowRight" ? 1 : -1) + tabs.length) % tabs.length;
                  chooseTab(next);
                  tabRefs.current[next]?.focus();
                }}
              >
                {item.label} <span className="about-count">{item.entries.filter(({ entry }) => passesFilter(entry, filter)).length}</span>
              </button>
            ))}
          </div>
          <input
            type="search"
            className="about-filter"
            placeholder="Filter by name or licence"
            aria-label="Filter by name or licence"
            value={filter}
            onChange={(event) => setFilter(event.target.value)}
          />
          <CreditList tab={tabs[tab] as CreditTab} filter={filter} credits={load.credits} openEntry={openEntry} onToggle={setOpenEntry} />
        </>
      ) : null}
    </div>
  );
}

function CreditList({
  tab,
  filter,
  credits,
  openEntry,
  onToggle,
}: {
  tab: CreditTab;
  filter: string;
  credits: Credits;
  openEntry: string | null;
  onToggle: (key: string | null) => void;
}) {
  const shown = tab.entries.filter(({ entry }) => passesFilter(entry, filter));
  return (
    <div role="tabpanel" className="about-list">
      {tab.id === "programs" ? (
        <p className="about-note">
          Vask runs these as separate programs. texlab, Pandoc and parts of Tectonic are free software under the GNU General Public License. The
          Source code link next to each one leads to the complete source of the version Vask uses.
        </p>
      ) : null}
      {shown.length === 0 && filter.trim() !== "" ? <p>{`Nothing matches "${filter}".`}</p> : null}
      {shown.map(({ entry, kind }) => {
        const key = `${kind}:${entry.name}:${entry.version}`;
        const open = openEntry === key;
        return (
          <div key={key} className="about-entry">
            <button type="button" className="about-entry-row" aria-expanded={open} onClick={() => onToggle(open ? null : key)}>
              <span className="about-entry-name">{entry.name}</span>
              <span className="about-entry-version">{entry.version}</span>
              <span className="about-entry-licence">{licenceName(entry.licence)}</span>
            </button>
            {open ? (
              <div className="about-entry-detail">
                {entry.use ? <p>{entry.use}</p> : null}
                <p>
                  {KIND_LABELS[kind]}
                  {entry.authors ? `, by ${entry.authors}` : ""}
                </p>
                <p>
                  <button type="button" className="link" onClick={() => void openUrl(entry.url).catch(() => {})}>
                    Project page
                  </button>
                  {entry.source ? (
                    <button type="button" className="link" onClick={() => void openUrl(entry.source as string).catch(() => {})}>
                      Source code
                    </button>
                  ) : null}
                </p>
                {entry.texts.map((id) => (
                  <pre key={id} className="about-licence" aria-label={`Licence text for ${entry.name}`}>
                    {credits.texts[id] ?? ""}
                  </pre>
                ))}
              </div>
            ) : null}
          </div>
        );
      })}
    </div>
  );
}
