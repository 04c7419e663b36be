// The side sheet of the selected cards: one card in full, where its note and topics are written,
// or a list of the selection with the actions on it.
import { useEffect, useRef, useState } from "react";
import { addTopic, relatedCards, relatedLabel, removeTopic, sameTopic, spaceTopics, type SimilarEntry } from "../../topics/suggestions";
import { failureText } from "../../bridge";
import { canCite } from "../cards/citation";
import { cardTitle, fileLabel, hostOf, kindLabel, relativeTime, tintFor } from "../cards/words";
import type { ResearchStore } from "../store";
import type { CardView as CardRecord } from "../types";
import { NOTE_LIMIT } from "../connections";
import { cardPicture, fetchFacts, usePicture } from "./CardView";

// The connections of the card in the graph view and the actions on them.
export interface PanelGraph {
  connected: { card: CardRecord; note: string }[];
  suggested: { card: CardRecord; reason: string }[];
  onNote(other: CardRecord, note: string): void;
  onDisconnect(other: CardRecord): void;
  onConnect(other: CardRecord): void;
  onIgnore(other: CardRecord): void;
}

export interface CardPanelProps {
  cards: CardRecord[];
  store: ResearchStore;
  now: Date;
  space?: "project" | "library";
  inLibrary?: boolean;
  autoFetch: boolean;
  graph?: PanelGraph;
  suggestions?: readonly string[];
  similar?: readonly SimilarEntry[];
  suggestedLabel?: string;
  noteFocus?: { id: string } | null;
  citing?: boolean;
  groupKeys?: string;
  onClose(): void;
  onPreview?(card: CardRecord): void;
  onOpen?(card: CardRecord): void;
  onOpenFile?(card: CardRecord): void;
  onRead?(card: CardRecord): void;
  onFetch?(card: CardRecord): void;
  onFetchAgain?(card: CardRecord): void;
  onConnect?(card: CardRecord): void;
  onSelect?(id: string): void;
  onSuggestion?(topic: string, accepted: boolean): void;
  onCite?(card: CardRecord): void;
  onAddToProject?(cards: CardRecord[]): void;
  onAddToLibrary?(cards: CardRecord[]): void;
  onGroup?(): void;
  onUngroup?(): void;
  onRemove?(cards: CardRecord[]): void;
}

const sameList = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((x, i) => x === b[i]);

function addLabel(space: "project" | "library", count: number): string {
  if (count === 1) return space === "library" ? "Add to this project" : "Add to library";
  return `Add ${count} cards ${space === "library" ? "to this project" : "to the library"}`;
}

export function CardPanel(props: CardPanelProps) {
  const { cards } = props;
  const space = props.space ?? "project";
  const sheet = useRef<HTMLElement>(null);
  const saveNote = useRef<(() => void) | null>(null);
  const single = cards.length === 1 ? cards[0]! : null;
  const add = (chosen: CardRecord[]) => (space === "library" ? props.onAddToProject : props.onAddToLibrary)?.(chosen);
  const exactGroup = props.store.layout.groups.some((g) => g.cards.length === cards.length && cards.every((card) => g.cards.includes(card.id)));
  const canAdd = (space === "library" ? props.onAddToProject : props.onAddToLibrary) !== undefined && !(single && props.inLibrary);

  return (
    <aside
      ref={sheet}
      className="card-panel"
      aria-label={single ? `Card: ${cardTitle(single)}` : `${cards.length} cards selected`}
      onKeyDown={(event) => {
        if (event.key !== "Escape" || event.defaultPrevented) return;
        event.preventDefault();
        event.stopPropagation();
        saveNote.current?.();
        props.onClose();
      }}
    >
      {single ? (
        <SingleSheet key={single.id} {...props} card={single} saveNote={saveNote} canAdd={canAdd} add={add} space={space} />
      ) : (
        <>
          <button type="button" className="panel-close" title="Close (Esc)" onClick={props.onClose}>
            Close
          </button>
          <p className="facts">Selection</p>
          <h2>{cards.length.toLocaleString("en-US")} cards selected</h2>
          <ul className="selection-list">
            {cards.slice(0, 8).map((card) => (
              <li key={card.id}>
                <button type="button" onClick={() => props.onSelect?.(card.id)}>
                  <span>{card.kind === "note" ? `Note: ${cardTitle(card)}` : cardTitle(card)}</span> <span className="kind">{kindLabel(card)}</span>
                </button>
              </li>
            ))}
          </ul>
          {cards.length > 8 ? <p>and {cards.length - 8} more</p> : null}
          <div className="panel-actions">
            {exactGroup ? (
              <button type="button" onClick={props.onUngroup}>
                Ungroup
              </button>
            ) : (
              <button type="button" onClick={props.onGroup}>
                Make a group{props.groupKeys ? <kbd>{props.groupKeys}</kbd> : null}
              </button>
            )}
            {canAdd ? (
              <button type="button" onClick={() => add(cards)}>
                {addLabel(space, cards.length)}
              </button>
            ) : null}
            <button type="button" onClick={() => props.onRemove?.(cards)}>
              Remove
            </button>
          </div>
        </>
      )}
    </aside>
  );
}

type SaveState = { status: "idle" | "saving" | "saved" } | { status: "failed"; message: string };

function SingleSheet(
  props: CardPanelProps & {
    card: CardRecord;
    saveNote: { current: (() => void) | null };
    canAdd: boolean;
    add(cards: CardRecord[]): void;
    space: "project" | "library";
  },
) {
  const { card, store, now } = props;
  const live = store.find(card.id) ?? card;
  const facts = fetchFacts(live, store.fetches[live.id]);
  const picture = cardPicture(live);
  const pictureUrl = usePicture((path, version) => store.imageUrl(path, version), props.graph ? null : picture, live.fetched ?? live.created);
  const host = hostOf(live.url);
  const [note, setNote] = useState(live.note);
  const [saving, setSaving] = useState<SaveState>({ status: "idle" });
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const focused = useRef(false);
  const running = useRef(0);
  const noteRef = useRef(note);
  noteRef.current = note;
  const field = useRef<HTMLTextAreaElement>(null);
  const [topic, setTopic] = useState("");

  const flush = () => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = null;
    const current = store.find(card.id);
    if (!current || noteRef.current === current.note) return;
    running.current++;
    setSaving({ status: "saving" });
    store.update(current, { note: noteRef.current }).then(
      () => {
        running.current--;
        setSaving({ status: "saved" });
        setTimeout(() => setSaving((s) => (s.status === "saved" ? { status: "idle" } : s)), 2000);
      },
      (error) => {
        running.current--;
        setSaving({ status: "failed", message: failureText(error) });
      },
    );
  };
  props.saveNote.current = flush;
  // A pending note is saved when the sheet switches to another card or closes.
  useEffect(() => () => flush(), []); // eslint-disable-line react-hooks/exhaustive-deps

  // Changes from outside reach the field unless the user is writing.
  useEffect(() => {
    if (!focused.current && !timer.current && running.current === 0) setNote(live.note);
  }, [live.note]);

  useEffect(() => {
    if (props.noteFocus?.id !== card.id || !field.current) return;
    field.current.focus();
    field.current.setSelectionRange(field.current.value.length, field.current.value.length);
  }, [props.noteFocus, card.id]);

  const saveTopics = (topics: string[]) => {
    const current = store.find(card.id) ?? live;
    if (!sameList(topics, current.topics)) void store.update(current, { topics }).catch(() => undefined);
  };
  const addTyped = () => {
    if (!topic.trim()) return;
    saveTopics(addTopic(live.topics, topic));
    setTopic("");
  };
  const allTopics = spaceTopics(store.cards).filter((t) => !live.topics.some((own) => sameTopic(own, t)));
  const suggested = (props.suggestions ?? []).filter((t) => !live.topics.some((own) => sameTopic(own, t)));
  const related = props.graph ? [] : relatedCards(live, store.cards, 6, props.similar ?? []);

  const kept = `kept ${relativeTime(live.created, now)}`;
  const factLine =
    live.kind === "link"
      ? `${host ?? live.site ?? "Link"} · ${facts.loading ? "fetching..." : live.fetched ? `fetched ${relativeTime(live.fetched, now)}` : kept}`
      : live.kind === "note" || live.kind === "quote"
        ? `${kindLabel(live)} · ${kept}`
        : `${fileLabel(live)} · ${kept}`;
  const fetchState = store.fetches[live.id];
  const noteCard = live.kind === "note";

  const readable = (() => {
    if (live.kind !== "link") return null;
    if (facts.loading && facts.again) return <p>Fetching the page again. Your note, topics and connections stay as they are.</p>;
    if (facts.failedAgain)
      return (
        <p>
          Couldn't fetch the page again. {fetchState?.message}{" "}
          <button type="button" onClick={() => props.onFetchAgain?.(live)}>
            Try again
          </button>
        </p>
      );
    if (live.page)
      return (
        <p>
          <span aria-hidden="true">✓</span> Readable copy saved{" "}
          <button type="button" onClick={() => props.onRead?.(live)}>
            Read
          </button>
          {props.onFetchAgain ? (
            <button type="button" title="Fetch the title, description, preview image and readable copy again" onClick={() => props.onFetchAgain!(live)}>
              Fetch again
            </button>
          ) : null}
        </p>
      );
    if (live.fetched && props.onFetchAgain)
      return (
        <p>
          No readable copy{" "}
          <button type="button" onClick={() => props.onFetchAgain!(live)}>
            Fetch again
          </button>
        </p>
      );
    if (facts.loading) return <p>Fetching the title, a preview image and a readable copy...</p>;
    if (facts.failed)
      return (
        <p>
          {fetchState?.message || "Vask couldn't load a preview of this page."}{" "}
          <button type="button" onClick={() => (props.onFetch ? props.onFetch(live) : store.fetch(live))}>
            Try again
          </button>
        </p>
      );
    if (!live.fetched && !props.autoFetch)
      return (
        <p>
          Link previews are off.{" "}
          <button type="button" onClick={() => store.fetch(live)}>
            Fetch preview
          </button>
        </p>
      );
    return null;
  })();

  return (
    <>
      {props.graph ? (
        <div className="panel-spacer" />
      ) : live.kind === "link" ? (
        <div className={`panel-picture tint-${tintFor(host ?? live.file ?? live.id)}`}>{pictureUrl ? <img src={pictureUrl} alt="" /> : <span>{host ?? "Link"}</span>}</div>
      ) : live.kind === "image" || live.kind === "pdf" ? (
        <button type="button" className="panel-picture whole" aria-label={live.kind === "pdf" ? "Preview the PDF" : "Show the image larger"} onClick={() => props.onPreview?.(live)}>
          {pictureUrl ? <img src={pictureUrl} alt="" /> : <span>{fileLabel(live)}</span>}
        </button>
      ) : null}
      <button type="button" className="panel-close" title="Close (Esc)" onClick={props.onClose}>
        Close
      </button>
      <div className="panel-body">
        <p className="facts">{factLine}</p>
        {live.kind === "quote" ? (
          <>
            <blockquote>{live.quote}</blockquote>
            {live.url ? (
              <p>
                From{" "}
                <a
                  href={live.url}
                  onClick={(event) => {
                    event.preventDefault();
                    props.onOpen?.(live);
                  }}
                >
                  {live.title || live.site || hostOf(live.url)}
                </a>
              </p>
            ) : live.site ? (
              <p>From {live.site}</p>
            ) : null}
          </>
        ) : !noteCard ? (
          <>
            <h2 className={live.kind === "link" && !live.title ? "address" : undefined}>{cardTitle(live)}</h2>
            {live.kind === "link" && !props.graph && live.description ? <p className="description">{live.description}</p> : null}
          </>
        ) : null}
        {props.space === "library" && live.from ? <p>From {live.from}</p> : null}
        {props.graph ? (
          <GraphConnections
            key={live.id}
            card={live}
            graph={props.graph}
            label={props.suggestedLabel ?? "Suggested on this computer"}
            onSelect={props.onSelect}
            onConnect={props.onConnect}
          />
        ) : null}
        {readable ? <div className="readable">{readable}</div> : null}
        {live.kind === "pdf" || live.kind === "image" || live.kind === "file" ? (
          <div className="panel-actions">
            {live.kind !== "file" ? (
              <button type="button" onClick={() => props.onPreview?.(live)}>
                {live.kind === "pdf" ? "Preview" : "Show larger"}
              </button>
            ) : null}
            <button type="button" onClick={() => props.onOpenFile?.(live)}>
              Open
            </button>
          </div>
        ) : null}
        <label className="note-field">
          <span>
            {noteCard ? "Note" : "Your note"}
            {saving.status === "saving" ? <span className="status">Saving...</span> : saving.status === "saved" ? <span className="status">Saved</span> : null}
          </span>
          <textarea
            ref={field}
            rows={noteCard ? 6 : 3}
            placeholder={noteCard ? "Write anything" : "Why you kept it, or where it fits"}
            value={note}
            onFocus={() => (focused.current = true)}
            onBlur={() => {
              focused.current = false;
              flush();
            }}
            onChange={(event) => {
              setNote(event.target.value);
              if (timer.current) clearTimeout(timer.current);
              timer.current = setTimeout(flush, 600);
            }}
          />
        </label>
        {saving.status === "failed" ? <p role="alert">Couldn't save the note. {saving.message}</p> : null}
        <section className="topics" aria-label="Topics">
          <h3>Topics</h3>
          <ul>
            {live.topics.map((t) => (
              <li key={t} className="topic">
                {t}
                <button type="button" aria-label={`Remove the topic ${t}`} onClick={() => saveTopics(removeTopic(live.topics, t))}>
                  ×
                </button>
              </li>
            ))}
            {suggested.map((t) => (
              <li key={`s:${t}`} className="topic suggested">
                <button type="button" aria-label={`Add the suggested topic ${t}`} onClick={() => props.onSuggestion?.(t, true)}>
                  {t}, suggested
                </button>
                <button type="button" aria-label={`Ignore the suggested topic ${t}`} onClick={() => props.onSuggestion?.(t, false)}>
                  ×
                </button>
              </li>
            ))}
          </ul>
          <input
            type="text"
            aria-label="Add a topic"
            placeholder={live.topics.length === 0 ? "Add a topic" : "Add another"}
            maxLength={60}
            list={`topics-${live.id}`}
            value={topic}
            onChange={(event) => setTopic(event.target.value)}
            onKeyDown={(event) => {
              if (event.key === "Enter" || (event.key === "," && topic.trim())) {
                event.preventDefault();
                addTyped();
              } else if (event.key === "Backspace" && topic === "" && live.topics.length > 0) {
                event.preventDefault();
                saveTopics(live.topics.slice(0, -1));
              } else if (event.key === "Escape" && topic) {
                event.preventDefault();
                event.stopPropagation();
                setTopic("");
              }
            }}
            onBlur={addTyped}
          />
          <datalist id={`topics-${live.id}`}>
            {allTopics.map((t) => (
              <option key={t} value={t} />
            ))}
          </datalist>
        </section>
        {related.length > 0 ? (
          <section className="related" aria-label="Related">
            <h3>Related</h3>
            <ul>
              {related.map((entry) => (
                <li key={entry.card.id}>
                  <button type="button" onClick={() => props.onSelect?.(entry.card.id)}>
                    <span>{entry.card.kind === "note" ? `Note: ${cardTitle(entry.card)}` : cardTitle(entry.card)}</span>{" "}
                    <span className="reason">{relatedLabel(entry)}</span>
                  </button>
                </li>
              ))}
            </ul>
          </section>
        ) : null}
        <div className="panel-actions">
          {canCite(live) && props.onCite ? (
            <button type="button" className="primary" disabled={props.citing} onClick={() => props.onCite!(live)}>
              {props.citing ? "Citing..." : "Cite in the paper"}
            </button>
          ) : null}
          {live.url && props.onOpen ? (
            <button type="button" onClick={() => props.onOpen!(live)}>
              Open page
            </button>
          ) : null}
          {props.canAdd ? (
            <button type="button" onClick={() => props.add([live])}>
              {addLabel(props.space, 1)}
            </button>
          ) : null}
          {!props.graph && props.onConnect ? (
            <button type="button" onClick={() => props.onConnect!(live)}>
              Connect to...
            </button>
          ) : null}
        </div>
        {(live.cited && !props.graph) || props.inLibrary ? (
          <p className="closing">
            {live.cited && !props.graph ? (
              <>
                In the bibliography as <code>{live.cited}</code>
              </>
            ) : null}
            {live.cited && !props.graph && props.inLibrary ? " · " : null}
            {props.inLibrary ? (props.space === "library" ? "In this project" : "In the library") : null}
          </p>
        ) : null}
      </div>
    </>
  );
}

function titled(card: CardRecord): string {
  return card.kind === "note" ? `Note: ${cardTitle(card)}` : cardTitle(card);
}

function GraphConnections(props: { card: CardRecord; graph: PanelGraph; label: string; onSelect?(id: string): void; onConnect?(card: CardRecord): void }) {
  const { card, graph } = props;
  const [drafts, setDrafts] = useState<Record<string, string>>({});
  const draftsRef = useRef(drafts);
  draftsRef.current = drafts;
  const timers = useRef(new Map<string, ReturnType<typeof setTimeout>>());
  const graphRef = useRef(graph);
  graphRef.current = graph;

  // A draft is saved only when it says something other than the stored note.
  const save = (id: string) => {
    const timer = timers.current.get(id);
    if (timer) clearTimeout(timer);
    timers.current.delete(id);
    const draft = draftsRef.current[id];
    const entry = graphRef.current.connected.find((c) => c.card.id === id);
    if (draft === undefined || !entry) return;
    if (draft.trim() !== entry.note.trim()) graphRef.current.onNote(entry.card, draft);
  };
  useEffect(
    () => () => {
      for (const id of [...timers.current.keys()]) save(id);
    },
    [], // eslint-disable-line react-hooks/exhaustive-deps
  );

  const count = graph.connected.length;
  return (
    <section className="connections" aria-label="Connections">
      <h3>Connections</h3>
      {props.onConnect ? (
        <button type="button" onClick={() => props.onConnect!(card)}>
          Connect to...
        </button>
      ) : null}
      <p>
        {count === 0 ? "Not connected to another card yet." : count === 1 ? "Connected to 1 card." : `Connected to ${count} cards.`}
        {card.cited ? (
          <>
            {" "}
            Cited as <code>{card.cited}</code>.
          </>
        ) : null}
      </p>
      {count > 0 ? (
        <ul>
          {graph.connected.map(({ card: other, note }) => (
            <li key={other.id}>
              <button type="button" onClick={() => props.onSelect?.(other.id)}>
                {titled(other)}
              </button>
              <button type="button" aria-label={`Disconnect from ${cardTitle(other)}`} onClick={() => graph.onDisconnect(other)}>
                Disconnect
              </button>
              <label>
                Why they belong together
                <textarea
                  rows={2}
                  maxLength={NOTE_LIMIT}
                  placeholder="A sentence for later, if you like"
                  value={drafts[other.id] ?? note}
                  onChange={(event) => {
                    const value = event.target.value;
                    draftsRef.current = { ...draftsRef.current, [other.id]: value };
                    setDrafts(draftsRef.current);
                    const old = timers.current.get(other.id);
                    if (old) clearTimeout(old);
                    timers.current.set(other.id, setTimeout(() => save(other.id), 700));
                  }}
                  onBlur={() => save(other.id)}
                />
              </label>
            </li>
          ))}
        </ul>
      ) : null}
      {graph.suggested.length > 0 ? (
        <>
          <h4>{props.label}</h4>
          <ul>
            {graph.suggested.map(({ card: other, reason }) => (
              <li key={other.id}>
                <button type="button" onClick={() => props.onSelect?.(other.id)}>
                  {titled(other)}
                </button>
                <span className="reason">{reason}</span>
                <button type="button" aria-label={`Connect to ${cardTitle(other)}`} onClick={() => graph.onConnect(other)}>
                  Connect
                </button>
                <button type="button" aria-label={`Ignore the suggestion ${cardTitle(other)}`} onClick={() => graph.onIgnore(other)}>
                  Ignore
                </button>
              </li>
            ))}
          </ul>
        </>
      ) : count === 0 ? (
        <p>Vask suggests connections when two cards share words. Nothing stands out for this card yet.</p>
      ) : null}
    </section>
  );
}
