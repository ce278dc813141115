// The frame every side panel shares: the dimming overlay, the panel fixed to one window edge,
// its header with title and close button, and a scroll area without a visible scrollbar. The
// panel is a modal dialog named by its title: it takes the focus while open (`initialFocus`, a
// selector, picks the control that gets it first), and Escape closes it like its close button.
import type { ComponentChildren } from 'preact';
import { useRef } from 'preact/hooks';
import { useFocusTrap } from '../focus-trap';
import { X } from './icons';

export function SidePanel({ side, title, icon, onClose, initialFocus, class: extra, children }: {
  side: 'left' | 'right';
  title: string;
  icon: ComponentChildren;
  onClose: () => void;
  initialFocus?: string;
  class?: string;
  children: ComponentChildren;
}) {
  const ref = useRef<HTMLDivElement>(null);
  // Panels of one class are never open together.
  const titleId = `${extra ?? side}-title`;
  useFocusTrap(ref, onClose, initialFocus);
  return (
    <>
      <div class={`panel-overlay${extra ? ` ${extra}-overlay` : ''}`} onClick={onClose} />
      <div
        ref={ref}
        class={`side-panel side-panel-${side}${extra ? ` ${extra}` : ''}`}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
      >
        <div class="panel-header">
          <div class="panel-title">
            {icon}
            <span id={titleId}>{title}</span>
          </div>
          <button type="button" class="panel-close" aria-label="Zatvori" onClick={onClose}>
            <X size={16} />
          </button>
        </div>
        {children}
      </div>
    </>
  );
}
