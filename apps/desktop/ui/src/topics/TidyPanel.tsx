// The side panel where proposed topic groups are reviewed before they touch the board.
import { useEffect, useRef, type KeyboardEvent } from "react";
import "./tidy.css";
import { leftText, tidyFoot, tidyLead, tidyTitle, type TidyProposal, type TidyView } from "./tidy";

export interface TidyPanelProps {
  view: TidyView;
  titleOf: (id: string) => string | null;
  focusProposal?: string | null;
  onRename: (id: string, name: string) => void;
  onTakeOut: (id: string, cardId: string) => void;
  onDrop: (id: string) => void;
  onApply: () => void;
  onCancel: () => void;
  onRetry: () => void;
  onShowCard: (cardId: string) => void;
}

const UNTITLED = "Untitled group";

export function TidyPanel(props: TidyPanelProps) {
  const { view } = props;
  const panel = useRef<HTMLElement>(null);
  const title = useRef<HTMLHeadingElement>(null);
  const proposals = view.status === "preview" ? view.proposals : [];
  // Where the focus goes once an edit has rendered: a take-out button, else the first name field,
  // else the title.
  const focusNext = useRef<{ proposal: string; card: string | null } | null>(null);

  useEffect(() => {
    if (!panel.current?.contains(document.activeElement)) title.current?.focus();
  }, [view.status]);

  useEffect(() => {
    const next = focusNext.current;
    if (!next) return;
    focusNext.current = null;
    const root = panel.current;
    const button = [...(root?.querySelectorAll<HTMLButtonElement>("button[data-take-out]") ?? [])].find(
      (b) => b.dataset.takeOut === next.proposal && b.dataset.card === next.card,
    );
    (button ?? root?.querySelector<HTMLInputElement>("input[data-proposal]") ?? title.current)?.focus();
  });

  const takeOut = (proposal: TidyProposal, card: string) => {
    const at = proposal.cards.indexOf(card);
    focusNext.current = { proposal: proposal.id, card: proposal.cards[at + 1] ?? proposal.cards[at - 1] ?? null };
    props.onTakeOut(proposal.id, card);
  };
  const drop = (id: string) => {
    focusNext.current = { proposal: id, card: null };
    props.onDrop(id);
  };

  useEffect(() => {
    if (!props.focusProposal) return;
    const fields = panel.current?.querySelectorAll<HTMLInputElement>("input[data-proposal]") ?? [];
    const field = [...fields].find((input) => input.dataset.proposal === props.focusProposal);
    field?.scrollIntoView?.({ block: "nearest" });
    field?.focus();
    field?.select();
  }, [props.focusProposal]);

  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Escape" && !event.defaultPrevented) {
      event.preventDefault();
      props.onCancel();
    }
  };

  const foot = tidyFoot(view);
  const full = view.status === "preview" && proposals.length > 0;
  return (
    <aside ref={panel} className={`tidy-panel${full ? "" : " tidy-panel-compact"}`} aria-label="Tidy by topic" aria-busy={view.status === "working"} onKeyDown={onKeyDown}>
      <header>
        <small>Tidy by topic</small>
        <h2 ref={title} tabIndex={-1} aria-live="polite">
          {tidyTitle(view)}
        </h2>
        <p>{tidyLead(view)}</p>
        {view.status === "working" && (
          <div className="tidy-bars" aria-hidden="true">
            <span />
            <span />
            <span />
          </div>
        )}
      </header>
      {full && (
        <ol className="tidy-proposals">
          {proposals.map((proposal, i) => (
            <ProposalEntry key={proposal.id} proposal={proposal} number={i + 1} {...props} onTakeOut={(_, card) => takeOut(proposal, card)} onDrop={drop} />
          ))}
        </ol>
      )}
      {full && view.status === "preview" && view.left > 0 && <p className="tidy-left">{leftText(view.left)}</p>}
      <footer>
        {foot && <p className="tidy-foot">{foot}</p>}
        {full && (
          <>
            <button type="button" className="primary" onClick={props.onApply}>
              Apply
            </button>
            <button type="button" onClick={props.onCancel}>
              Cancel
            </button>
          </>
        )}
        {view.status === "working" && (
          <button type="button" onClick={props.onCancel}>
            Cancel
          </button>
        )}
        {view.status === "failed" && (
          <button type="button" className="primary" onClick={props.onRetry}>
            Try again
          </button>
        )}
        {(view.status === "failed" || view.status === "empty" || (view.status === "preview" && !full)) && (
          <button type="button" onClick={props.onCancel}>
            Close
          </button>
        )}
      </footer>
    </aside>
  );
}

function ProposalEntry({ proposal, number, titleOf, onRename, onTakeOut, onDrop, onApply, onShowCard }: TidyPanelProps & { proposal: TidyProposal; number: number }) {
  const name = proposal.name || UNTITLED;
  return (
    <li>
      <input
        data-proposal={proposal.id}
        value={proposal.name}
        placeholder={UNTITLED}
        maxLength={80}
        aria-label={`Name of group ${number}`}
        onChange={(event) => onRename(proposal.id, event.target.value)}
        onKeyDown={(event) => {
          if (event.key === "Enter") onApply();
        }}
      />
      <button type="button" aria-label={`Drop the group ${name}`} onClick={() => onDrop(proposal.id)}>
        Drop
      </button>
      <ul aria-label={`Cards in ${name}`}>
        {proposal.cards.map((cardId) => {
          const cardTitle = titleOf(cardId);
          return (
            <li key={cardId}>
              <button type="button" className="tidy-card" onClick={() => onShowCard(cardId)}>
                {cardTitle ?? "Removed card"}
              </button>
              <button
                type="button"
                title="Take out of the group"
                data-take-out={proposal.id}
                data-card={cardId}
                aria-label={`Take ${cardTitle ?? "the card"} out of the group`}
                onClick={() => onTakeOut(proposal.id, cardId)}
              >
                ×
              </button>
            </li>
          );
        })}
      </ul>
    </li>
  );
}
