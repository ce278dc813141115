// The frame both side panels share: the dimming overlay, the panel fixed to one window edge,
// its header with title and close button, and a scroll area without a visible scrollbar.
import type { ComponentChildren } from 'preact';
import { X } from './icons';

export function SidePanel({ side, title, icon, onClose, class: extra, children }: {
  side: 'left' | 'right';
  title: string;
  icon: ComponentChildren;
  onClose: () => void;
  class?: string;
  children: ComponentChildren;
}) {
  return (
    <>
      <div class="panel-overlay" onClick={onClose} />
      <aside class={`side-panel side-panel-${side}${extra ? ` ${extra}` : ''}`}>
        <div class="panel-header">
          <div class="panel-title">
            {icon}
            <span>{title}</span>
          </div>
          <button type="button" class="panel-close" onClick={onClose}>
            <X size={16} />
          </button>
        </div>
        {children}
      </aside>
    </>
  );
}
