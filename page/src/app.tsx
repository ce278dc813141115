// The player screen. A placeholder until the card lands.
export function App() {
  return (
    <div class="screen" data-testid="screen">
      <header data-tunora-drag-region style="height:48px;background:#111827cc;border-radius:16px">Tunora</header>
    </div>
  );
}
