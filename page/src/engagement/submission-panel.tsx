// The station proposal panel on the right edge. Loaded on first opening: it is rarely used. It
// shows and edits the form record it is given, which outlives the panel.
import type { JSX } from 'preact';
import { Plus, Save } from '../panels/icons';
import { SidePanel } from '../panels/panel';
import type { StationForm } from './requests';
import { needsUsername, type SubmissionForm } from './submission';

type Field = keyof StationForm;

export function SubmissionPanel({ form, onClose }: { form: SubmissionForm; onClose: () => void }) {
  const record = form.form.value;
  const status = form.status.value;
  const centova = needsUsername(record.apiType);
  const bind = (field: Field) => ({
    id: `station-${field}`,
    name: field,
    value: record[field],
    onInput: (event: JSX.TargetedEvent<HTMLInputElement | HTMLSelectElement>) => form.set(field, event.currentTarget.value),
  });
  const input = (field: Field, placeholder: string, extra: { required?: boolean; inputMode?: 'url' } = {}) => (
    <input class="form-control" type="text" placeholder={placeholder} {...bind(field)} {...extra} />
  );
  return (
    <SidePanel side="right" class="submission-panel" title="Dodaj Stanicu" icon={<Plus size={16} />} onClose={onClose} initialFocus="#station-name">
      <div class="panel-scroll submission-scroll">
        <form class="submission-form" onSubmit={(event) => { event.preventDefault(); void form.submit(); }}>
          {status !== 'none' && (
            <div class={`form-status is-${status}`} role={status === 'error' ? 'alert' : 'status'}>{form.message.value}</div>
          )}
          <Labelled field="name" label="Naziv Stanice *">{input('name', 'Coding Lo-Fi', { required: true })}</Labelled>
          <Labelled field="streamUrl" label="Stream URL *">
            {input('streamUrl', 'http://server:8000/stream ili 192.168.1.100:8000/stream', { required: true, inputMode: 'url' })}
          </Labelled>
          <Labelled field="apiUrl" label="API URL *">
            {input('apiUrl', 'http://server:8000 ili 192.168.1.100:8000', { required: true, inputMode: 'url' })}
          </Labelled>
          <Labelled field="apiType" label="API Type *">
            <select class="form-control form-select" required {...bind('apiType')} onChange={bind('apiType').onInput}>
              <option value="shoutcast">Shoutcast</option>
              <option value="icecast">Icecast</option>
              <option value="centova">Centova Cast</option>
            </select>
          </Labelled>
          <Labelled
            field="username"
            label={centova ? 'Username *' : 'Username '}
            hint={centova ? '(Centova Cast)' : '(Opciono - samo za Centova Cast)'}
          >
            {input('username', 'mojradio', { required: centova })}
          </Labelled>
          <Labelled field="genre" label="Žanr">{input('genre', 'FOKUS')}</Labelled>
          <Labelled field="quality" label="Kvalitet">{input('quality', 'Lossless')}</Labelled>
          <Labelled field="accent" label="Accent Boja (RGBA)">{input('accent', 'rgba(59, 130, 246, 0.4)')}</Labelled>
          <Labelled field="listeners" label="Početni Broj Slušalaca">{input('listeners', '0')}</Labelled>
          <button type="submit" class="form-submit">
            <Save size={14} />
            <span>Pošalji na Odobrenje</span>
          </button>
        </form>
      </div>
    </SidePanel>
  );
}

function Labelled({ field, label, hint, children }: { field: Field; label: string; hint?: string; children: JSX.Element }) {
  return (
    <div class="form-field">
      <label class="form-label" for={`station-${field}`}>
        {label}
        {hint && <span class="form-hint">{hint}</span>}
      </label>
      {children}
    </div>
  );
}
