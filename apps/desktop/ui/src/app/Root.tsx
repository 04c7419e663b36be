// The window's root view. Until the application frame mounts here, it shows the product's
// name and version so a start-up failure is never a blank window.
export function Root() {
  return (
    <main className="root-placeholder" data-testid="root">
      <h1>Vask</h1>
      <p>Version 0.5.1</p>
    </main>
  );
}
