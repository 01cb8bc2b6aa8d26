// The pieces an adoption preview shows, shared by the adoption dialog and the paste route: the change lines,
// the bindings the adoption takes with it, and what was not adopted.

import type { BindingRemoval } from '../../ir/types';
import type { NotAdoptedItem, TreeDiffChange } from '../../import/adopt';

/** The most lines a list shows: a page of thousands of elements would otherwise hold the window while it lays them out. */
export const LINES_SHOWN = 200;

function moreLine(total: number, noun: string): string | null {
  const more = total - LINES_SHOWN;
  return more > 0 ? `…and ${more} more ${noun}${more === 1 ? '' : 's'} not listed here.` : null;
}

const PREFIX: Readonly<Record<TreeDiffChange['kind'], string>> = {
  added: 'Add: ',
  removed: 'Remove: ',
  changed: 'Change: ',
};

export function ChangeLines({ changes, none }: { changes: readonly TreeDiffChange[]; none: string }) {
  if (changes.length === 0) return <p className="import-none">{none}</p>;
  return (
    <ul className="import-changes" aria-label="Changes">
      {changes.slice(0, LINES_SHOWN).map((change) => (
        <li key={`${change.kind}-${change.elementId}`}>
          {PREFIX[change.kind]}
          {change.description}
        </li>
      ))}
      {moreLine(changes.length, 'change') !== null && (
        <li className="import-more">{moreLine(changes.length, 'change')}</li>
      )}
    </ul>
  );
}

export function RemovedBindings({ removals }: { removals: readonly BindingRemoval[] }) {
  if (removals.length === 0) return null;
  return (
    <section className="import-removed-bindings" aria-label="Linked actions this adoption takes with it">
      <h3>Linked actions this adoption takes with it</h3>
      <p>
        These bindings referenced elements the replacement removes. They are listed here rather than dropped quietly.
      </p>
      <ul>
        {removals.map((removal) => (
          <li key={`${removal.ownerId}-${removal.binding.id}`}>{removal.reason}</li>
        ))}
      </ul>
    </section>
  );
}

/** "<tag> — <reason> (starts “<excerpt>”)", the tag in angle brackets. */
export function notAdoptedLine(item: NotAdoptedItem): string {
  const tag = item.tag === 'text' ? 'text' : `<${item.tag}>`;
  return `${tag} — ${item.reason} (starts “${item.excerpt}”)`;
}

export function NotAdoptedList({ items, lead }: { items: readonly NotAdoptedItem[]; lead?: string }) {
  if (items.length === 0) return null;
  return (
    <section className="import-not-adopted" aria-label="Not adopted">
      <h3>Not adopted</h3>
      {lead !== undefined && <p>{lead}</p>}
      <ul>
        {items.slice(0, LINES_SHOWN).map((item, index) => (
          <li key={index}>{notAdoptedLine(item)}</li>
        ))}
        {moreLine(items.length, 'piece') !== null && <li className="import-more">{moreLine(items.length, 'piece')}</li>}
      </ul>
    </section>
  );
}
