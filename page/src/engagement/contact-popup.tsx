// The contact popup over the whole screen, above the side panels: an address field, Save (the
// button or the Enter key) and "Preskoči za sad"; a click on the backdrop closes it too. Its box is
// a modal dialog: the address field takes the focus when it opens, Escape closes it like
// "Preskoči za sad", and the focus goes back to where it was.
import { useRef } from 'preact/hooks';
import { useFocusTrap } from '../focus-trap';
import { Radio } from '../icons';
import type { ContactPrompt } from './contact';

export function ContactPopup({ contact }: { contact: ContactPrompt }) {
  if (!contact.open.value) return null;
  return <ContactDialog contact={contact} />;
}

function ContactDialog({ contact }: { contact: ContactPrompt }) {
  const ref = useRef<HTMLDivElement>(null);
  useFocusTrap(ref, () => contact.close(), '.contact-input');
  const saving = contact.saving.value;
  return (
    <div class="contact-layer">
      <div class="contact-backdrop" onClick={() => contact.close()} />
      <div
        ref={ref}
        class="contact-box"
        role="dialog"
        aria-modal="true"
        aria-labelledby="contact-title"
        aria-describedby="contact-text"
      >
        <div class="contact-icon">
          <Radio size={22} />
        </div>
        <h2 class="contact-title" id="contact-title">Ostani u kontaktu</h2>
        <p class="contact-text" id="contact-text">
          Ostavite svoju e-mail adresu i javićemo vam kada stignu nove stanice i novosti. Nije obavezno.
        </p>
        <input
          class="contact-input"
          type="email"
          placeholder="vase.ime@primer.rs"
          aria-label="E-mail adresa"
          value={contact.email.value}
          onInput={(event) => { contact.email.value = event.currentTarget.value; }}
          onKeyDown={(event) => { if (event.key === 'Enter') void contact.save(); }}
        />
        <button type="button" class="contact-save" disabled={saving} onClick={() => void contact.save()}>
          {saving ? 'Čuvanje…' : 'Sačuvaj'}
        </button>
        <button type="button" class="contact-skip" onClick={() => contact.close()}>
          Preskoči za sad
        </button>
      </div>
    </div>
  );
}
