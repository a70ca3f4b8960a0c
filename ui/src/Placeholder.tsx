export function Placeholder() {
  return (
    <main data-testid="app-root" className="placeholder">
      <h1>Kelbo</h1>
      <p>Finds your files and files the ones you send it.</p>
    </main>
  );
}
