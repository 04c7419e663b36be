// The frame's transient notice: a notification with actions, or a hint.
export interface NoticeAction {
  label: string;
  run: () => void;
}

export interface Notice {
  id: number;
  text: string;
  actions: NoticeAction[];
  detail?: string;
  hint?: boolean;
}

let counter = 0;

export function notification(text: string, actions: NoticeAction[] = [], detail?: string): Notice {
  counter += 1;
  return detail === undefined ? { id: counter, text, actions } : { id: counter, text, actions, detail };
}

export function hint(text: string): Notice {
  counter += 1;
  return { id: counter, text, actions: [], hint: true };
}
