import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { testCard } from "../research/testing/cards";
import { CaptureDialog, type CaptureDialogProps } from "./CaptureDialog";
import { ReadableCopyView } from "./ReadableCopyView";

afterEach(cleanup);

function dialog(props: Partial<CaptureDialogProps> = {}) {
  const all: CaptureDialogProps = {
    items: [],
    project: "Thesis",
    autoFetch: true,
    submitKeys: "Ctrl+↵",
    busy: false,
    error: null,
    loadImage: () => null,
    onKeep: vi.fn(),
    onClose: vi.fn(),
    ...props,
  };
  render(<CaptureDialog {...all} />);
  return all;
}

const keepButton = () => screen.getByRole("button", { name: /^Keep/ });

describe("CaptureDialog", () => {
  it("keeps what is left after leaving one out, with the note, on Ctrl+Enter", () => {
    const props = dialog({
      items: [
        { type: "link", url: "https://www.a.org/x" },
        { type: "link", url: "https://b.org/y" },
        { type: "image", name: "Pasted image.png", size: 2048, width: 40, height: 30, bytes: null },
      ],
    });
    expect(screen.getByText("2 links")).toBeTruthy();
    expect(screen.getByText("40 × 30 pixels, 2 KB")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Leave out https://b.org/y" }));
    const note = screen.getByLabelText("Your note");
    expect(document.activeElement).toBe(note);
    fireEvent.change(note, { target: { value: "why" } });
    fireEvent.keyDown(note, { key: "Enter", ctrlKey: true });
    expect(props.onKeep).toHaveBeenCalledWith([props.items[0], props.items[2]], "why");
  });

  it("enables Keep for an empty clipboard only with a note", () => {
    dialog();
    expect(screen.getByText("The clipboard is empty. Write a note and Vask keeps it as a card.")).toBeTruthy();
    expect((keepButton() as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(screen.getByLabelText("Note"), { target: { value: "an idea" } });
    expect((keepButton() as HTMLButtonElement).disabled).toBe(false);
  });

  it("asks for a project without one, and closes on Escape", () => {
    const props = dialog({ project: null, items: [{ type: "text", text: "x" }] });
    expect(screen.getByText(/Open a project to keep things/)).toBeTruthy();
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Close" }));
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(props.onClose).toHaveBeenCalled();
  });

  it("draws the start of a long snippet and keeps all of it", () => {
    const text = "a".repeat(1999) + "😀" + "b".repeat(200000);
    const props = dialog({ items: [{ type: "text", text }] });
    const drawn = document.querySelector(".capture-text")!.textContent!;
    // The first character past the cut would be half of the emoji: the cut goes before it.
    expect(drawn).toBe("a".repeat(1999));
    fireEvent.keyDown(screen.getByLabelText("Your note"), { key: "Enter", ctrlKey: true });
    expect(props.onKeep).toHaveBeenCalledWith([{ type: "text", text }], "");
  });

  it("warns about a large file", () => {
    dialog({ items: [{ type: "path", name: "data.csv", size: 30e6, path: "/d/data.csv" }] });
    expect(screen.getByText("CSV")).toBeTruthy();
    expect(screen.getByText(/^30 MB\. Large files make every copy/).className).toContain("capture-warning");
  });
});

describe("ReadableCopyView", () => {
  const card = testCard({ id: "a", kind: "link", url: "https://www.site.org/p", page: "a.page.md" });

  it("shows the page as text, never as markup, and closes on Escape without passing it on", async () => {
    const onClose = vi.fn();
    const behind = vi.fn();
    document.addEventListener("keydown", behind);
    render(
      <ReadableCopyView
        card={card}
        read={async () => "# Title\n\nSaved from <https://site.org/p>.\n\n<img src=x onerror=alert(1)> text"}
        onOpenPage={vi.fn()}
        onClose={onClose}
      />,
    );
    await waitFor(() => expect(screen.getByText("<img src=x onerror=alert(1)> text")).toBeTruthy());
    expect(document.querySelector(".reader-article img")).toBeNull();
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Title");
    expect(screen.getByText("Readable copy of a page on site.org")).toBeTruthy();
    expect(screen.getByText("About a minute to read. The page may have changed since.")).toBeTruthy();
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(onClose).toHaveBeenCalled();
    expect(behind).not.toHaveBeenCalled();
    document.removeEventListener("keydown", behind);
  });

  it("names a failed read", async () => {
    render(<ReadableCopyView card={card} read={() => Promise.reject(new Error("Gone."))} onOpenPage={vi.fn()} onClose={vi.fn()} />);
    await waitFor(() => expect(screen.getByRole("alert").textContent).toBe("Vask couldn't open the readable copyGone."));
  });
});
