import type { CompilerWarning } from '../../compiler/types';

/** The compiler's warnings, one line each: code · element or "page" · message. */
export function WarningsList({ warnings }: { warnings: readonly CompilerWarning[] }) {
  if (warnings.length === 0) return <p className="warnings-none">No compiler warnings.</p>;
  return (
    <ul className="warnings-list" aria-label="Compiler warnings">
      {warnings.map((w, i) => (
        <li key={`${w.code}-${w.elementId ?? 'page'}-${i}`}>
          {w.code} · {w.elementId ?? 'page'} · {w.message}
        </li>
      ))}
    </ul>
  );
}
