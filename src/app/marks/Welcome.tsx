import { useEffect, useRef } from 'react';
import obverse128 from '../../assets/mark/obverse-128.png';

interface WelcomeProps {
  onClose: () => void;
  onOpenLibrary: () => void;
}

const POINTS: readonly [lead: string, sentence: string][] = [
  ['Compose on the canvas.', 'Place and arrange elements by dragging, and see the page as it will be built.'],
  ['Draw from the snippet library.', 'Ready-made sections in the Library panel drop onto the page as real code.'],
  ['Export real HTML, CSS and JavaScript.', 'The export writes the compiled page, not a picture of it.'],
];

/** The first-run greeting; Escape closes it, a click on the backdrop does not. */
export function Welcome({ onClose, onOpenLibrary }: WelcomeProps) {
  const primary = useRef<HTMLButtonElement>(null);
  const close = useRef(onClose);
  close.current = onClose;
  useEffect(() => {
    primary.current?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== 'Escape') return;
      // The window's own handlers behind it (the selection, the responsive view) never hear it.
      event.stopPropagation();
      close.current();
    };
    document.addEventListener('keydown', onKey);
    return () => document.removeEventListener('keydown', onKey);
  }, []);
  return (
    <div className="ui-welcome-backdrop">
      <div className="ui-welcome" role="dialog" aria-modal="true" aria-label="Welcome">
        <img className="ui-welcome-mark" src={obverse128} alt="" width={64} height={64} draggable={false} />
        <h2 id="ui-welcome-title">Welcome to Marlix!</h2>
        <p>You compose a page on the canvas, and the application writes the code behind it.</p>
        <ul className="ui-welcome-points">
          {POINTS.map(([lead, sentence]) => (
            <li key={lead}>
              <strong>{lead}</strong> {sentence}
            </li>
          ))}
        </ul>
        <div className="ui-welcome-buttons">
          <button ref={primary} type="button" className="primary" onClick={onOpenLibrary}>
            Browse the snippet library
          </button>
          <button type="button" onClick={onClose}>
            Start building
          </button>
        </div>
      </div>
    </div>
  );
}
