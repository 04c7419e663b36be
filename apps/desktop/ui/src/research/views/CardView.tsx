// One research card on the board, and the small editor a note or quote card turns into while
// it is written in place.
import { createContext, useContext, useEffect, useRef, useState, type KeyboardEvent, type MouseEvent } from "react";
import { IS_MAC } from "../../app/platform";
import { TextFit } from "../board/textFit";
import { cardSource, isTextCard, type TextEdit } from "../cards/records";
import { cardSubtitle, cardTitle, fileLabel, hostOf, kindLabel, tintFor } from "../cards/words";
import type { FetchState } from "../store";
import type { CardView as CardRecord } from "../types";
import { shownText } from "../../widgets/shownText";

export interface CardViewProps {
  card: CardRecord;
  now: Date;
  fetchState?: FetchState | null;
  autoFetch?: boolean;
  selected?: boolean;
  selectable?: boolean;
  group?: string | null;
  badge?: string | null;
  tabindex?: number;
  editing?: boolean;
  submitKeys?: string;
  loadImage: (path: string, version: string) => Promise<string | null> | null;
  onEditDone?: (edit: TextEdit | null) => void;
  onKeydown?: (event: KeyboardEvent<HTMLButtonElement>) => void;
  onFocus?: () => void;
  onOpen?: () => void;
  onMenu?: (x: number, y: number) => void;
  onFetch?: () => void;
  onDismissFetch?: () => void;
}

const IMAGE_FILE = /\.(png|jpe?g|gif|webp|svg|bmp)$/i;

export function cardPicture(card: CardRecord): string | null {
  if (card.kind === "image" && card.file && IMAGE_FILE.test(card.file)) return card.file;
  if (card.kind === "pdf" && card.file && /\.pdf$/i.test(card.file)) return card.file;
  if (card.image && IMAGE_FILE.test(card.image)) return card.image;
  return null;
}

export function cardHost(card: CardRecord): string | null {
  if (card.kind === "link" && card.site) return hostOf(card.url) ?? card.site;
  return hostOf(card.url);
}

export interface FetchFacts {
  loading: boolean;
  again: boolean;
  failed: boolean;
  failedAgain: boolean;
  waiting: boolean;
}

export function fetchFacts(card: CardRecord, state: FetchState | null | undefined): FetchFacts {
  const loading = state?.status === "loading";
  const again = state?.again === true;
  const failed = state ? state.status === "failed" && !state.again : Boolean(card.fetchFailed) && !card.fetched;
  const failedAgain = state?.status === "failed" && state.again;
  const waiting = card.kind === "link" && !card.fetched && !loading && !failed;
  return { loading, again, failed, failedAgain, waiting };
}

export function cardTint(card: CardRecord): string {
  return tintFor(cardHost(card) ?? card.file ?? card.id);
}

// Loads the picture only when its path or version changes; a late answer for an older
// version is dropped.
export function usePicture(load: CardViewProps["loadImage"], path: string | null, version: string): string | null {
  const [url, setUrl] = useState<string | null>(null);
  useEffect(() => {
    setUrl(null);
    if (!path) return;
    let live = true;
    const pending = load(path, version);
    void pending?.then((value) => {
      if (live) setUrl(value);
    });
    return () => {
      live = false;
    };
    // The loader is a fresh closure on every render; only what it loads matters.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [path, version]);
  return url;
}

// The card text classes and their elements, as the canvas measures them for `CardTextFit`.
export const CARD_TEXT = {
  "card-title": "h3",
  "card-title address": "h3",
  "card-quote": "p",
  "card-note-text": "p",
  "card-description": "p",
  "card-failure": "p",
  "card-own-note": "p",
  "card-kind": "div",
  "card-meta": "div",
  "thumb-label": "div",
} as const;
type CardText = keyof typeof CARD_TEXT;

// Where it is given, text known to fit its lines is drawn without the clip of a clamped line.
export const CardTextFit = createContext<TextFit | null>(null);

export function CardView(props: CardViewProps) {
  const { card, now, badge = null, editing = false } = props;
  const facts = fetchFacts(card, props.fetchState);
  const textOnly = isTextCard(card);
  const picture = cardPicture(card);
  const pictureUrl = usePicture(props.loadImage, textOnly ? null : picture, card.fetched ?? card.created);
  const host = cardHost(card);
  const title = cardTitle(card);
  const labelId = `card-${card.id}-title`;
  const metaId = `card-${card.id}-meta`;
  const meta = facts.loading ? (facts.again ? "Fetching again..." : "Fetching preview...") : facts.failed ? "No preview" : cardSubtitle(card, now);
  const autoFetch = props.autoFetch ?? true;
  const classes = ["card", props.selected && "selected", textOnly && "text-only", editing && "editing"].filter(Boolean).join(" ");
  const menuRef = useRef<HTMLButtonElement>(null);
  const fit = useContext(CardTextFit);
  const clamped = (name: CardText, text: string, lines: number) => (fit?.fits(name, text, lines) ? name : `${name} clamped`);
  const clipped = (name: CardText, text: string) => (fit?.fits(name, text, Infinity) ? name : `${name} clipped`);
  // Said after the card's line of facts, kept out of sight: an element of its own that is not
  // drawn, which the description names instead of that line.
  const unseen = `${badge ? `, ${badge.toLowerCase()}` : ""}${props.group ? `, in ${props.group}` : ""}`;
  const describedId = unseen ? `card-${card.id}-described` : metaId;
  const kind = `${editing && card.kind === "quote" ? "Quote or text" : kindLabel(card)}${badge ? ` · ${badge}` : ""}`;
  // A clamp hides all but a few lines: only the start of a long text is drawn under it.
  const quote = shownText(`“${card.quote ?? ""}”`);
  const note = shownText(card.note);
  const description = shownText(card.description ?? "");
  const address = card.kind === "link" && !card.title?.trim();
  const failure = props.fetchState?.message || "Vask couldn't load a preview of this page.";
  const label = card.kind === "link" ? (host ?? "Link") : fileLabel(card);
  // The picture area clips only a label that may run past its four lines or its side.
  const thumbClip = !pictureUrl && !fit?.fits("thumb-label", label, 4) ? " clipped" : "";

  const openMenu = (event: MouseEvent) => {
    event.preventDefault();
    props.onMenu?.(event.clientX, event.clientY);
  };

  return (
    <article className={classes} aria-busy={facts.loading || undefined} data-card-id={card.id}>
      {!editing ? (
        <button
          type="button"
          className="card-hit"
          data-card={card.id}
          aria-labelledby={labelId}
          aria-describedby={describedId}
          aria-pressed={props.selectable ? Boolean(props.selected) : undefined}
          tabIndex={props.tabindex ?? 0}
          onKeyDown={props.onKeydown}
          onFocus={props.onFocus}
          onDoubleClick={props.onOpen}
          onContextMenu={openMenu}
        />
      ) : null}
      {!textOnly ? (
        <div className={`thumb tint-${cardTint(card)}${facts.loading ? " pending" : ""}${thumbClip}`}>
          {badge ? <span className="card-badge">{badge}</span> : null}
          {pictureUrl ? (
            <img
              className={card.kind === "pdf" && picture === card.file ? "page" : undefined}
              src={pictureUrl}
              alt={card.kind === "image" ? title : ""}
            />
          ) : (
            <span className="thumb-label">{label}</span>
          )}
        </div>
      ) : null}
      <div className="card-body">
        {textOnly ? (
          <div className={clipped("card-kind", kind)}>{kind}</div>
        ) : null}
        {editing ? (
          <CardEditor card={card} submitKeys={props.submitKeys ?? (IS_MAC ? "⌘↵" : "Ctrl+↵")} onDone={(edit) => props.onEditDone?.(edit)} />
        ) : card.kind === "quote" ? (
          <p className={clamped("card-quote", quote, 7)} id={labelId}>
            {quote}
          </p>
        ) : card.kind === "note" ? (
          <p className={clamped("card-note-text", note, 8)} id={labelId}>
            {note}
          </p>
        ) : (
          <h3 className={address ? clamped("card-title address", title, 2) : clamped("card-title", title, 3)} id={labelId}>
            {title}
          </h3>
        )}
        {!editing ? (
          <div className={clipped("card-meta", meta)} id={metaId}>
            {meta}
          </div>
        ) : null}
        {!editing && unseen ? (
          <span id={describedId} hidden>
            {meta}
            {unseen}
          </span>
        ) : null}
        {card.kind === "link" && card.description && !(facts.loading && !facts.again) ? <p className={clamped("card-description", description, 2)}>{description}</p> : null}
        {facts.failed ? <p className={clamped("card-failure", failure, 3)}>{failure}</p> : null}
        {facts.failedAgain ? (
          <p className={clamped("card-failure", "Couldn't fetch the page again.", 3)} title={props.fetchState?.message}>
            Couldn't fetch the page again.
          </p>
        ) : null}
        {card.kind !== "note" && card.note ? <p className={clamped("card-own-note", note, 3)}>{note}</p> : null}
        {card.kind === "link" && !editing && (facts.failed || facts.failedAgain || (facts.waiting && !autoFetch)) ? (
          <div className="card-actions">
            <button type="button" onClick={props.onFetch}>
              {facts.failed || facts.failedAgain ? "Try again" : "Fetch preview"}
            </button>
            {facts.failedAgain && props.onDismissFetch ? (
              <button type="button" className="quiet" onClick={props.onDismissFetch}>
                Dismiss
              </button>
            ) : null}
          </div>
        ) : null}
      </div>
      {props.onMenu && !editing ? (
        <button
          type="button"
          ref={menuRef}
          className="card-menu"
          aria-label={`Actions for ${title}`}
          onClick={() => {
            const box = menuRef.current!.getBoundingClientRect();
            props.onMenu?.(box.left, box.bottom + 4);
          }}
        >
          ⋯
        </button>
      ) : null}
    </article>
  );
}

function CardEditor({ card, submitKeys, onDone }: { card: CardRecord; submitKeys: string; onDone: (edit: TextEdit | null) => void }) {
  const quote = card.kind === "quote";
  const [text, setText] = useState(quote ? (card.quote ?? "") : card.note);
  const [source, setSource] = useState(cardSource(card));
  const ended = useRef(false);
  const area = useRef<HTMLTextAreaElement>(null);
  const root = useRef<HTMLDivElement>(null);
  const sourceField = useRef<HTMLInputElement>(null);
  // The fields themselves: a key that follows the last change before React has drawn it must
  // still save what was typed.
  const current = (): TextEdit => ({ text: area.current?.value ?? text, source: sourceField.current?.value ?? source });

  useEffect(() => {
    const field = area.current;
    if (!field) return;
    field.focus();
    field.setSelectionRange(field.value.length, field.value.length);
  }, []);

  const end = (edit: TextEdit | null) => {
    if (ended.current) return;
    ended.current = true;
    onDone(edit);
  };
  const keys = (event: KeyboardEvent, inSource: boolean) => {
    if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      end(null);
    } else if (event.key === "Enter" && (event.ctrlKey || event.metaKey || (inSource && !event.shiftKey))) {
      event.preventDefault();
      end(current());
    }
  };
  const grow = (field: HTMLTextAreaElement) => {
    field.style.height = "auto";
    field.style.height = `${Math.min(360, field.scrollHeight)}px`;
  };

  return (
    <div
      className="card-editor"
      ref={root}
      onBlur={(event) => {
        if (root.current?.contains(event.relatedTarget as Node | null)) return;
        if (!document.hasFocus()) return;
        end(current());
      }}
    >
      <textarea
        ref={area}
        rows={2}
        className={quote ? "quote" : undefined}
        aria-label={quote ? "Quote or text" : "Note"}
        placeholder={quote ? "Paste or type the quote" : "Write a note"}
        value={text}
        onChange={(event) => {
          setText(event.target.value);
          grow(event.target);
        }}
        onKeyDown={(event) => keys(event, false)}
      />
      {quote ? (
        <input
          type="text"
          aria-label="Source, optional"
          placeholder="Source, optional: a link or a name"
          maxLength={400}
          ref={sourceField}
          value={source}
          onChange={(event) => setSource(event.target.value)}
          onKeyDown={(event) => keys(event, true)}
        />
      ) : null}
      <p className="card-hint">{submitKeys} or click outside to save. Esc cancels.</p>
    </div>
  );
}
