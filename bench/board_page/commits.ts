// Counts React's commits for the board probe: react-dom reports each commit to a devtools hook
// that is present before it loads, in production builds too.
export const commits = { count: 0 };
const w = window as unknown as { __REACT_DEVTOOLS_GLOBAL_HOOK__?: unknown };
if (!w.__REACT_DEVTOOLS_GLOBAL_HOOK__)
  w.__REACT_DEVTOOLS_GLOBAL_HOOK__ = {
    supportsFiber: true,
    renderers: new Map(),
    inject: () => 1,
    checkDCE: () => undefined,
    onScheduleFiberRoot: () => undefined,
    onCommitFiberRoot: () => void commits.count++,
    onCommitFiberUnmount: () => undefined,
    onPostCommitFiberRoot: () => undefined,
  };
