// "Apply to children" (the bulk write of an element's values onto its descendants) and the read-only cascade
// inspector, which says where each effective value comes from using the same resolver the compiler reads.

import { useDeferredValue, useMemo, useState, type ReactNode } from 'react';

import { isFreeBox } from '../../ir/freebox';
import { resolveElementStyles, type StyleResolution } from '../../ir/styling';
import type { DesignToken, Element, ElementId, ElementTree } from '../../ir/types';
import { compareCodePoints } from '../../ir/walk';
import { projectStore, useProjectStore } from '../../store/projectStore';
import type { ApplyToChildrenReport } from '../../store/types';
import { THEME_PANEL_ID } from '../theme/ThemePanel';
import {
  applyReportSentence,
  chainElements,
  elementName,
  propertyLabel,
  sourceSentence,
  STATE_BLOCKS,
  VARIANT_LABELS,
} from '../../services/styles/plan';

export function ApplyToChildrenSection({ element }: { element: Element }): ReactNode {
  const selection = useProjectStore((s) => s.selection);
  const [property, setProperty] = useState('');
  const [overwrite, setOverwrite] = useState(false);
  const [report, setReport] = useState<ApplyToChildrenReport | null>(null);
  const [shownFor, setShownFor] = useState(element.id);
  if (shownFor !== element.id) {
    setShownFor(element.id);
    setProperty('');
    setOverwrite(false);
    setReport(null);
  }
  if (isFreeBox(element) || element.children.length === 0) return null;
  const declared = Object.keys(element.style ?? {})
    .filter((name) => element.style?.[name] !== undefined && element.style?.[name] !== null)
    .sort(compareCodePoints);
  const apply = () => {
    const roots = selection.length > 0 ? selection : [element.id];
    setReport(
      projectStore.getState().applyToChildren(roots, property === '' ? { overwrite } : { property, overwrite }),
    );
  };
  return (
    <section className="style-group" aria-label="Apply to children">
      <h3 className="section-title">Apply to children</h3>
      <p className="style-note">
        This writes the values this element declares onto every descendant that does not declare them itself — under
        every element the selection holds, when there is more than one. A descendant inside a placed snippet is left
        alone, because the snippet's own rules decide the styling there. The whole set is one change, so one undo puts
        it back.
      </p>
      <label>
        Property
        <select value={property} onChange={(event) => setProperty(event.target.value)}>
          <option value="">Every property this element sets</option>
          {declared.map((name) => (
            <option key={name} value={name}>
              {propertyLabel(name)}
            </option>
          ))}
        </select>
      </label>
      <label>
        <input type="checkbox" checked={overwrite} onChange={(event) => setOverwrite(event.target.checked)} />
        Overwrite the values the descendants already set
      </label>
      <button type="button" onClick={apply}>
        Apply to children
      </button>
      {report !== null &&
        (report.ok ? <p role="status">{applyReportSentence(report)}</p> : <p role="alert">{report.refused}</p>)}
    </section>
  );
}

function ResolutionRow({
  resolution,
  tree,
  element,
  tokens,
}: {
  resolution: StyleResolution;
  tree: ElementTree;
  element: Element;
  tokens: readonly DesignToken[];
}): ReactNode {
  const origin = resolution.origin;
  const chain = chainElements(resolution, element.id);
  const token = resolution.tokenId === undefined ? undefined : tokens.find((each) => each.id === resolution.tokenId);
  const go = (id: ElementId) => projectStore.getState().select([id]);
  return (
    <li className="cascade-row" data-property={resolution.property}>
      <strong>{propertyLabel(resolution.property)}</strong>
      <span>{`Effective: ${resolution.value ?? resolution.initial}`}</span>
      <span>{`Declared: ${resolution.declared ?? 'nothing'}`}</span>
      <span>{`Source: ${sourceSentence(resolution, element.id)}`}</span>
      {origin !== null && (
        <span>
          {'From: '}
          <span
            role="button"
            tabIndex={0}
            className="cascade-origin"
            onClick={() => go(origin)}
            onKeyDown={(event) => {
              if (event.key === 'Enter' || event.key === ' ') {
                event.preventDefault();
                go(origin);
              }
            }}
          >
            {elementName(tree, origin)}
          </span>
        </span>
      )}
      {chain.length > 0 && (
        <div>
          The chain from the publishing ancestor:
          <ol className="cascade-chain">
            {chain.map((id) => (
              <li key={id}>{elementName(tree, id)}</li>
            ))}
          </ol>
        </div>
      )}
      {token !== undefined && (
        <span>
          {'Token: '}
          <a href={`#${THEME_PANEL_ID}`}>{token.name}</a>
          {` — ${resolution.value ?? token.value}`}
        </span>
      )}
      {resolution.source === 'initial' && (
        <span>{`Nothing declares this property and nothing publishes it, so the browser’s own initial applies: ${resolution.initial}.`}</span>
      )}
    </li>
  );
}

/** One row a property, in the order given. */
function RowList({
  rows,
  tree,
  element,
  tokens,
}: {
  rows: readonly StyleResolution[];
  tree: ElementTree;
  element: Element;
  tokens: readonly DesignToken[];
}): ReactNode {
  return (
    <ul className="cascade-rows">
      {rows.map((resolution) => (
        <ResolutionRow
          key={resolution.property}
          resolution={resolution}
          tree={tree}
          element={element}
          tokens={tokens}
        />
      ))}
    </ul>
  );
}

function StateBlocks({
  tree,
  element,
  tokens,
}: {
  tree: ElementTree;
  element: Element;
  tokens: readonly DesignToken[];
}): ReactNode {
  return STATE_BLOCKS.map((state) => {
    const rows = resolveElementStyles(tree, element.id, tokens, state).filter((each) => each.declared !== null);
    if (rows.length === 0) return null;
    return (
      <div key={state} className="cascade-state" data-state={state}>
        <h4>{`For its ${VARIANT_LABELS[state].toLowerCase()} state (the :${state} rule)`}</h4>
        <RowList rows={rows} tree={tree} element={element} tokens={tokens} />
      </div>
    );
  });
}

export function CascadeInspector({ element }: { element: Element }): ReactNode {
  // The rows are built only while the list is open: resolving every property of a large page's element on each
  // edit (a held arrow key nudges thirty times a second) held the window for work nobody could see.
  const [open, setOpen] = useState(false);
  return (
    <section className="style-group" aria-label="Where this value comes from">
      <h3 className="section-title">Where this value comes from</h3>
      <details className="cascade-inspector" open={open} onToggle={(event) => setOpen(event.currentTarget.open)}>
        <summary>Every property this element holds a value for, with its source and its origin</summary>
        {open && <CascadeRows element={element} />}
      </details>
    </section>
  );
}

function CascadeRows({ element }: { element: Element }): ReactNode {
  // Read-only: the rows may follow an edit a moment later, in a render that gives way to the next key or click.
  const tree = useDeferredValue(useProjectStore((s) => s.tree));
  const tokens = useProjectStore((s) => s.site.tokens);
  const resolutions = useMemo(() => resolveElementStyles(tree, element.id, tokens), [tree, tokens, element.id]);
  return (
    <>
      <p className="style-note">
        The field above edits the declared value. The effective value is what the page renders, and it can come from
        somewhere else entirely.
      </p>
      <RowList rows={resolutions} tree={tree} element={element} tokens={tokens} />
      <StateBlocks tree={tree} element={element} tokens={tokens} />
    </>
  );
}
