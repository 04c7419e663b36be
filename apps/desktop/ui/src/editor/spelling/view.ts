// The checking cycle, the underlines and the suggestion menu of one editor view.
import { syntaxTree } from "@codemirror/language";
import { RangeSetBuilder, StateField, type EditorState, type Extension } from "@codemirror/state";
import {
  Decoration,
  EditorView,
  ViewPlugin,
  keymap,
  showTooltip,
  type DecorationSet,
  type Tooltip,
  type ViewUpdate,
} from "@codemirror/view";
import { checkDelayMs } from "./config";
import type { SpellingService } from "./service";
import { spellCache, spellMenuEffect, spellResultsArrived, spellWordAccepted, type SpellMenu } from "./state";
import { proseWords, type ProseWord } from "./words";

const misspelledMark = Decoration.mark({ class: "cm-misspelled" });

function visibleWords(view: EditorView): ProseWord[] {
  return view.visibleRanges.flatMap(({ from, to }) => proseWords(view.state, from, to));
}

export function spellPlugin(service: () => SpellingService | null) {
  return ViewPlugin.fromClass(
    class {
      decorations: DecorationSet;
      private timer: ReturnType<typeof setTimeout> | null = null;
      private readonly pending = new Set<string>();
      private destroyed = false;

      constructor(readonly view: EditorView) {
        this.decorations = this.build();
        this.schedule();
      }

      update(update: ViewUpdate): void {
        const effects = update.transactions.some((tr) => tr.effects.length > 0);
        const treeChanged = syntaxTree(update.startState) !== syntaxTree(update.state);
        if (update.docChanged || update.viewportChanged || treeChanged || effects) this.schedule();
        if (update.docChanged || update.viewportChanged || treeChanged || effects || update.selectionSet || update.focusChanged) {
          this.decorations = this.build();
        }
      }

      schedule(): void {
        if (this.timer !== null) clearTimeout(this.timer);
        this.timer = setTimeout(() => {
          this.timer = null;
          this.check();
        }, checkDelayMs);
      }

      check(): void {
        const spelling = service();
        if (!spelling || this.destroyed) return;
        const cache = this.view.state.field(spellCache);
        const words = [...new Set(visibleWords(this.view).map((word) => word.text))].filter(
          (word) => !cache.has(word) && !this.pending.has(word),
        );
        if (words.length === 0) return;
        for (const word of words) this.pending.add(word);
        void spelling.check(words).then((wrong) => {
          for (const word of words) this.pending.delete(word);
          if (this.destroyed) return;
          const current = this.view.state.field(spellCache);
          for (const word of words) current.set(word, wrong.has(word));
          this.view.dispatch({ effects: spellResultsArrived.of(null) });
        });
      }

      build(): DecorationSet {
        if (!service()) return Decoration.none;
        const state = this.view.state;
        const cache = state.field(spellCache);
        const head = state.selection.main.head;
        const focused = this.view.hasFocus;
        const builder = new RangeSetBuilder<Decoration>();
        for (const word of visibleWords(this.view)) {
          if (cache.get(word.text) !== true) continue;
          if (focused && head >= word.from && head <= word.to) continue;
          builder.add(word.from, word.to, misspelledMark);
        }
        return builder.finish();
      }

      destroy(): void {
        this.destroyed = true;
        if (this.timer !== null) clearTimeout(this.timer);
      }
    },
    {
      decorations: (plugin) => plugin.decorations,
      eventHandlers: {
        contextmenu(event: MouseEvent, view: EditorView) {
          const spelling = service();
          if (!spelling) return false;
          const position = view.posAtCoords({ x: event.clientX, y: event.clientY });
          if (position === null) return false;
          let range: { from: number; to: number } | null = null;
          this.decorations.between(position, position, (from, to) => {
            range = { from, to };
            return false;
          });
          if (!range) return false;
          const { from, to } = range as { from: number; to: number };
          event.preventDefault();
          const word = view.state.sliceDoc(from, to);
          void spelling.suggest(word).then((suggestions) => {
            if (view.state.sliceDoc(from, to) !== word) return;
            view.dispatch({ effects: spellMenuEffect.of({ from, to, word, suggestions }) });
          });
          return true;
        },
      },
    },
  );
}

function menuButton(label: string, className: string, action: () => void): HTMLButtonElement {
  const button = document.createElement("button");
  button.type = "button";
  button.className = className;
  button.setAttribute("role", "menuitem");
  button.textContent = label;
  button.addEventListener("mousedown", (event) => {
    event.preventDefault();
    action();
  });
  return button;
}

function menuTooltip(menu: SpellMenu, service: () => SpellingService | null): Tooltip {
  return {
    pos: menu.from,
    above: false,
    create(view) {
      const dom = document.createElement("div");
      dom.className = "cm-spellMenu";
      dom.setAttribute("role", "menu");
      for (const suggestion of menu.suggestions) {
        dom.append(
          menuButton(suggestion, "cm-spellItem", () =>
            view.dispatch({
              changes: { from: menu.from, to: menu.to, insert: suggestion },
              effects: spellMenuEffect.of(null),
              userEvent: "input.spell",
            }),
          ),
        );
      }
      if (menu.suggestions.length === 0) {
        const empty = document.createElement("div");
        empty.className = "cm-spellEmpty";
        empty.textContent = "No suggestions";
        dom.append(empty);
      }
      dom.append(
        menuButton(`Add “${menu.word}” to dictionary`, "cm-spellItem cm-spellAdd", () => {
          service()?.add(menu.word);
          view.dispatch({ effects: [spellWordAccepted.of(menu.word), spellMenuEffect.of(null)] });
        }),
      );
      return { dom };
    },
  };
}

export function spellMenuField(service: () => SpellingService | null) {
  return StateField.define<SpellMenu | null>({
    create: () => null,
    update(menu, tr) {
      let next = tr.docChanged || tr.selection ? null : menu;
      for (const effect of tr.effects) if (effect.is(spellMenuEffect)) next = effect.value;
      return next;
    },
    provide: (field) => showTooltip.from(field, (menu) => (menu ? menuTooltip(menu, service) : null)),
  });
}

export function spellKeymap(menu: StateField<SpellMenu | null>): Extension {
  return keymap.of([
    {
      key: "Escape",
      run(view) {
        if (!view.state.field(menu, false)) return false;
        view.dispatch({ effects: spellMenuEffect.of(null) });
        return true;
      },
    },
  ]);
}

export type { EditorState };
