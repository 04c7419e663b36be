// Views that the first paint doesn't show, loaded the first time they render: the bundler
// gives each a chunk of its own, so starting the program doesn't parse them. While the chunk
// loads the view's place says what is coming; a failed load says so in its own words.
import { Component, lazy, Suspense, type ComponentType, type ReactNode } from "react";

export type LazyPlace = "pane" | "dialog";

export function lazyView<P extends object>(what: string, load: () => Promise<ComponentType<P>>, place: LazyPlace = "pane"): (props: P) => ReactNode {
  const Lazy = lazy(() =>
    load().then(
      (view) => ({ default: view }),
      (error: unknown) => {
        throw new LoadError(error instanceof Error ? error.message : String(error));
      },
    ),
  );
  // One shape before and after the load, so that the view is never mounted anew; once loaded,
  // the lazy component renders at once.
  return function LazyView(props: P) {
    return (
      <LoadFailure what={what} place={place}>
        <Suspense
          fallback={
            <p className="view-loading" data-place={place} role="status">
              Loading {what}…
            </p>
          }
        >
          <Lazy {...props} />
        </Suspense>
      </LoadFailure>
    );
  };
}

class LoadError extends Error {}

class LoadFailure extends Component<{ what: string; place: LazyPlace; children: ReactNode }, { error: unknown }> {
  override state = { error: null as unknown };

  static getDerivedStateFromError(error: unknown) {
    return { error };
  }

  override render() {
    const { error } = this.state;
    if (error === null) return this.props.children;
    // A fault of the loaded view itself is not a load failure: it goes on up.
    if (!(error instanceof LoadError)) throw error;
    const reason = error.message;
    return (
      <p className="view-loading view-load-failed" data-place={this.props.place} role="alert">
        {`${this.props.what[0]?.toUpperCase()}${this.props.what.slice(1)} could not be loaded: ${reason}`}
      </p>
    );
  }
}
