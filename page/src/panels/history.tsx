// The history panel: the songs played so far, newest first.
import type { PlayerModel } from '../model';
import type { HistoryEntry } from '../types';
import { History, Mic } from '../icons';
import { Clock, Music } from './icons';
import { SidePanel } from './panel';

export function HistoryPanel({ model, onClose }: { model: PlayerModel; onClose: () => void }) {
  const history = model.history.value;
  return (
    <SidePanel side="right" class="history-panel" title="Prošle Pesme" icon={<History size={16} />} onClose={onClose}>
      {/* The list scrolls with the keyboard too: its area takes the focus. */}
      <div class="panel-scroll history-scroll" tabIndex={0} role="region" aria-label="Prošle pesme">
        {history.length === 0 ? (
          <div class="history-empty">
            <Clock size={48} />
            <p class="history-empty-title">Nema prošlih pesama</p>
            <p class="history-empty-hint">Prošle pesme će se pojaviti ovde</p>
          </div>
        ) : (
          <div class="history-list" role="list">
            {history.map((entry) => <HistoryCard key={entryKey(entry)} entry={entry} />)}
          </div>
        )}
      </div>
    </SidePanel>
  );
}

// Entries have no identity of their own; a new song goes on top, so rows are keyed by record
// to keep every card (and its cover image) in place while the list grows.
const keys = new WeakMap<HistoryEntry, number>();
let nextKey = 0;
function entryKey(entry: HistoryEntry): number {
  let key = keys.get(entry);
  if (key === undefined) keys.set(entry, (key = nextKey++));
  return key;
}

function HistoryCard({ entry }: { entry: HistoryEntry }) {
  return (
    <div class="history-card" role="listitem">
      {entry.cover ? (
        <img class="history-cover" src={entry.cover} alt={entry.artist} />
      ) : (
        <div class="history-cover-box">
          <Music size={20} />
        </div>
      )}
      <div class="history-text">
        <div class="history-song">{entry.song}</div>
        <div class="history-artist">
          <Mic size={10} />
          <span>{entry.artist}</span>
        </div>
        {entry.time ? (
          <div class="history-time">
            <Clock size={10} />
            <span>{entry.time}</span>
          </div>
        ) : null}
      </div>
    </div>
  );
}
