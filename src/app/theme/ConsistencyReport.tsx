// The consistency report: literal values a token could replace, declarations naming a missing token, the
// local shadows with their editors, and where each token is used. Recomputed on every render from the trees.

import { memo, useState, type ReactNode } from 'react';

import { propertiesAcceptingTokenKind } from '../../ir/styling';
import type { SnippetV2 } from '../../corpus/snippetRecord';
import type { DesignToken, ElementId, PageId, PageMeta } from '../../ir/types';
import { projectStore } from '../../store/projectStore';
import type { SweepReport } from '../../store/types';
import { applyTokenToPages, type PagesRecord, type TokenRefLocation } from '../../theme/sweeps';
import {
  collectRows,
  counted,
  type ReportPlace,
  type ShadowRow,
  type SnippetReader,
} from '../../services/theme/consistency';
import { TokenValueField } from './TokenForm';
import { applyOutcomeSentence, pageLabel } from './tokenOverlays';
import { WindowedList } from './WindowedList';

export interface ConsistencyReportProps {
  pages: PagesRecord;
  meta: readonly PageMeta[];
  tokens: readonly DesignToken[];
  /** The library's records by id, to tell which placed snippets' stylesheets read a token. */
  snippets?: Readonly<Record<string, SnippetV2>>;
}

function navigate(place: { pageId: PageId; elementId: ElementId }): void {
  const store = projectStore.getState();
  store.switchPage(place.pageId);
  projectStore.getState().select([place.elementId]);
}

function PlaceButton({ place, meta }: { place: ReportPlace; meta: readonly PageMeta[] }): ReactNode {
  return (
    <button type="button" className="theme-place" onClick={() => navigate(place)}>
      {`${pageLabel(meta, place.pageId)} · ${place.elementId} · ${place.property}`}
    </button>
  );
}

function Tokenise({ token, pages }: { token: DesignToken; pages: PagesRecord }): ReactNode {
  const [asking, setAsking] = useState(false);
  const [outcome, setOutcome] = useState<SweepReport | null>(null);
  const pageCount = Object.keys(pages).length;
  const count = asking ? applyTokenToPages(pages, Object.keys(pages), token).replacements : 0;
  return (
    <>
      <button type="button" aria-label={`Apply token ${token.id} to matching literals`} onClick={() => setAsking(true)}>
        Tokenise
      </button>
      {asking && (
        <div className="theme-overlay" role="group" aria-label={`Tokenise ${token.id}`}>
          <p>{`Tokenise ${token.name} (${token.value}) on all ${counted(pageCount, 'page', 'pages')}: ${counted(count, 'matching value', 'matching values')}.`}</p>
          <div className="theme-buttons">
            <button
              type="button"
              onClick={() => {
                setAsking(false);
                setOutcome(projectStore.getState().applyTokenToMatchingLiterals(token.id, 'all'));
              }}
            >
              Tokenise every page
            </button>
            <button type="button" onClick={() => setAsking(false)}>
              Cancel
            </button>
          </div>
        </div>
      )}
      {outcome !== null && <span role={outcome.ok ? 'status' : 'alert'}>{applyOutcomeSentence(outcome)}</span>}
    </>
  );
}

function ShadowEntry({
  shadow,
  token,
  meta,
}: {
  shadow: ShadowRow;
  token: DesignToken | undefined;
  meta: readonly PageMeta[];
}): ReactNode {
  const [editing, setEditing] = useState(false);
  const [value, setValue] = useState(shadow.value);
  const [refusal, setRefusal] = useState<string | null>(null);
  const open = () => {
    setValue(shadow.value);
    setRefusal(null);
    setEditing(!editing);
  };
  const save = () => {
    const outcome = projectStore.getState().setShadowValue(shadow.pageId, shadow.elementId, shadow.property, value);
    if (outcome.ok) {
      setEditing(false);
      setRefusal(null);
    } else setRefusal(outcome.refused);
  };
  return (
    <li className="theme-report-row">
      <PlaceButton place={shadow} meta={meta} />{' '}
      <span>{`shadows token ${shadow.tokenId} — declares ${shadow.value}`}</span>{' '}
      <button type="button" onClick={open}>
        {editing ? 'Close editor' : 'Edit value'}
      </button>{' '}
      <button
        type="button"
        onClick={() => projectStore.getState().resetTokenShadow(shadow.pageId, shadow.elementId, shadow.property)}
      >
        Reset to global
      </button>
      {editing && (
        <div
          className="theme-overlay"
          role="group"
          aria-label={`Shadow value of ${shadow.tokenId} on ${shadow.elementId}`}
        >
          <TokenValueField kind={token?.kind ?? 'other'} value={value} onChange={setValue} />
          <div className="theme-buttons">
            <button type="button" onClick={save}>
              Save value
            </button>
            <button type="button" onClick={() => setEditing(false)}>
              Cancel
            </button>
          </div>
          {refusal !== null && <p role="alert">{refusal}</p>}
        </div>
      )}
    </li>
  );
}

function UsagePlaces({
  references,
  meta,
}: {
  references: readonly TokenRefLocation[];
  meta: readonly PageMeta[];
}): ReactNode {
  return (
    <WindowedList
      items={references}
      className="theme-references"
      row={(each) => (
        <li key={`${each.pageId}/${each.elementId}/${each.source}/${each.property}`}>
          {`${pageLabel(meta, each.pageId)} · ${each.elementId} · ${each.source === 'parameter' ? `parameter ${each.property}` : each.property}`}
        </li>
      )}
    />
  );
}

/** A token's places, laid out only while its disclosure is open: a token used thousands of times would
 *  otherwise be thousands of rows on every render of the panel. */
function UsageEntry({
  summary,
  references,
  meta,
}: {
  summary: string;
  references: readonly TokenRefLocation[];
  meta: readonly PageMeta[];
}): ReactNode {
  const [open, setOpen] = useState(false);
  return (
    <details open={open} onToggle={(event) => setOpen(event.currentTarget.open)}>
      <summary>{summary}</summary>
      {open && <UsagePlaces references={references} meta={meta} />}
    </details>
  );
}

/** The placed snippets whose stylesheets read a token that nothing in the trees references. */
function ReaderEntry({
  summary,
  readers,
  meta,
}: {
  summary: string;
  readers: readonly SnippetReader[];
  meta: readonly PageMeta[];
}): ReactNode {
  const [open, setOpen] = useState(false);
  return (
    <details open={open} onToggle={(event) => setOpen(event.currentTarget.open)}>
      <summary>{summary}</summary>
      {open && (
        <WindowedList
          items={readers}
          className="theme-references"
          row={(each) => (
            <li key={`${each.pageId}/${each.elementId}`}>
              <button type="button" className="theme-place" onClick={() => navigate(each)}>
                {`${pageLabel(meta, each.pageId)} · ${each.elementId} · ${each.snippetName}`}
              </button>
            </li>
          )}
        />
      )}
    </details>
  );
}

/** "A", "A and B", "A, B and C": each name once, in the order first met. */
function namesOf(readers: readonly SnippetReader[]): string {
  const names = [...new Set(readers.map((each) => each.snippetName))];
  return names.length === 1 ? names[0] : `${names.slice(0, -1).join(', ')} and ${names[names.length - 1]}`;
}

export const ConsistencyReport = memo(function ConsistencyReport({
  pages,
  meta,
  tokens,
  snippets,
}: ConsistencyReportProps): ReactNode {
  const rows = collectRows(pages, tokens, snippets);
  const byId = new Map(tokens.map((token) => [token.id, token]));
  const clean = rows.candidates.length === 0 && rows.errors.length === 0;
  return (
    <section className="theme-report" aria-label="Consistency">
      <h3 className="section-title">Consistency</h3>
      {clean && (
        <p className="theme-hint">
          {tokens.length === 0
            ? 'There are no tokens to check the styles against yet.'
            : 'Every style is consistent with the tokens.'}
        </p>
      )}
      {rows.candidates.length > 0 && (
        <>
          <p>{`${rows.candidates.length} literal ${rows.candidates.length === 1 ? 'value matches' : 'values match'} a token.`}</p>
          <WindowedList
            items={rows.candidates}
            className="theme-report-rows"
            label="Literal values matching a token"
            row={(row) => (
              <li key={`${row.pageId}/${row.elementId}/${row.property}/${row.tokenId}`} className="theme-report-row">
                <PlaceButton place={row} meta={meta} /> <span>{row.detail}</span>{' '}
                <Tokenise token={byId.get(row.tokenId) as DesignToken} pages={pages} />
              </li>
            )}
          />
        </>
      )}
      {rows.errors.length > 0 && (
        <>
          <p>{`${rows.errors.length} ${rows.errors.length === 1 ? 'declaration names' : 'declarations name'} a missing token.`}</p>
          <WindowedList
            items={rows.errors}
            className="theme-report-rows"
            label="Declarations naming a missing token"
            row={(row, index) => (
              <li key={`${row.pageId}/${row.elementId}/${row.property}/${index}`} className="theme-report-row">
                <PlaceButton place={row} meta={meta} /> <span>{row.detail}</span>
              </li>
            )}
          />
        </>
      )}
      {rows.shadows.length > 0 && (
        <>
          <p>{`${rows.shadows.length} ${rows.shadows.length === 1 ? 'token is' : 'tokens are'} shadowed for one subtree.`}</p>
          <WindowedList
            items={rows.shadows}
            className="theme-report-rows"
            label="Shadowed tokens"
            row={(shadow) => (
              <ShadowEntry
                key={`${shadow.pageId}/${shadow.elementId}/${shadow.property}`}
                shadow={shadow}
                token={byId.get(shadow.tokenId)}
                meta={meta}
              />
            )}
          />
        </>
      )}
      {tokens.length > 0 && (
        <>
          <p>Where each token is used.</p>
          <WindowedList
            items={rows.usage}
            className="theme-report-rows"
            label="Token usage"
            row={({ token, references, snippetReaders }) => {
              const head = `${token.name} (${token.id}, ${token.kind}) — `;
              if (references.length === 0 && snippetReaders.length > 0) {
                return (
                  <li key={token.id}>
                    <ReaderEntry
                      summary={`${head}read by the stylesheet of ${counted(snippetReaders.length, 'placed snippet', 'placed snippets')}: ${namesOf(snippetReaders)}.`}
                      readers={snippetReaders}
                      meta={meta}
                    />
                  </li>
                );
              }
              if (references.length === 0) {
                const accepting = propertiesAcceptingTokenKind(token.kind).map((entry) => entry.name);
                const rest = `defined but unused.${accepting.length === 0 ? ' No property accepts a token of this kind.' : ` Could be used by: ${accepting.join(', ')}.`}`;
                return <li key={token.id}>{`${head}${rest}`}</li>;
              }
              return (
                <li key={token.id}>
                  <UsageEntry
                    summary={`${head}${counted(references.length, 'reference', 'references')}`}
                    references={references}
                    meta={meta}
                  />
                </li>
              );
            }}
          />
        </>
      )}
    </section>
  );
});
