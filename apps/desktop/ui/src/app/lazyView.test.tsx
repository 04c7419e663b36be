import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { useState } from "react";
import { lazyView } from "./lazyView";

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

afterEach(cleanup);

const Greeting = ({ name }: { name: string }) => <p>Hello {name}</p>;

describe("a view loaded on first use", () => {
  it("says what is loading, then shows the view, and loads once for every later mount", async () => {
    const load = deferred<typeof Greeting>();
    let loads = 0;
    const View = lazyView("the greeting", () => {
      loads += 1;
      return load.promise;
    });
    const first = render(<View name="Ada" />);
    expect(screen.getByRole("status").textContent).toBe("Loading the greeting…");
    await act(async () => load.resolve(Greeting));
    expect(await screen.findByText("Hello Ada")).toBeTruthy();
    expect(screen.queryByRole("status")).toBeNull();
    first.unmount();
    render(<View name="Grace" />);
    // Already loaded: drawn at once, without a loading line.
    expect(screen.getByText("Hello Grace")).toBeTruthy();
    expect(loads).toBe(1);
  });

  it("keeps the loaded view's own state when its parent draws again", async () => {
    const Counter = ({ label }: { label: string }) => {
      const [count, setCount] = useState(0);
      return (
        <button type="button" onClick={() => setCount(count + 1)}>
          {label} {count}
        </button>
      );
    };
    const View = lazyView("the counter", () => Promise.resolve(Counter));
    const drawn = render(<View label="Clicked" />);
    const button = await screen.findByRole("button");
    await act(async () => button.click());
    drawn.rerender(<View label="Pressed" />);
    expect(screen.getByRole("button").textContent).toBe("Pressed 1");
  });

  it("shows a failed load plainly in the view's place", async () => {
    const View = lazyView("the cheat sheet", () => Promise.reject(new Error("Importing a module script failed.")), "dialog");
    render(<View />);
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toBe("The cheat sheet could not be loaded: Importing a module script failed.");
    expect(alert.getAttribute("data-place")).toBe("dialog");
  });

  it("lets a fault of the loaded view itself go on up", async () => {
    const Broken = (): never => {
      throw new Error("the view broke");
    };
    const View = lazyView("the broken view", () => Promise.resolve(Broken));
    const errors: unknown[] = [];
    const onError = (event: ErrorEvent) => {
      errors.push(event.error);
      event.preventDefault();
    };
    window.addEventListener("error", onError);
    try {
      await act(async () => {
        render(<View />);
      });
    } catch (error) {
      errors.push(error);
    } finally {
      window.removeEventListener("error", onError);
    }
    expect(screen.queryByRole("alert")).toBeNull();
    expect(errors.some((error) => error instanceof Error && error.message === "the view broke")).toBe(true);
  });
});
