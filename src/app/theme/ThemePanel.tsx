// The Theme tab: the site's design tokens with create, edit, delete and apply, the shadow control, the named
// themes and the consistency report. It reads the site record and every page's tree from the project store
// and writes only through the store's token actions, so its report and the store's sweeps agree.

import { useContext, useLayoutEffect, useMemo, useRef, useState, type ReactNode } from 'react';

import type { DesignToken } from '../../ir/types';
import { projectStore, useProjectStore } from '../../store/projectStore';
import type { TokenDraft } from '../../store/types';
import { PanelShownContext } from '../shared/shownTree';
import { ConsistencyReport } from './ConsistencyReport';
import { pagesInOrder } from '../../services/theme/consistency';
import { ThemeSetSection } from './ThemeSetSection';
import { TokenForm } from './TokenForm';
import { WindowedList } from './WindowedList';
import { ApplyConfirm, DeleteConfirm } from './tokenOverlays';
import './themePanel.css';

type Overlay = { kind: 'create' } | { kind: 'edit' | 'delete' | 'apply'; tokenId: string } | null;

export const THEME_PANEL_ID = 'theme-panel';
/** The last render of the panel, from its start to its DOM commit (one entry, replaced on every render). */
export const THEME_PANEL_RENDER_MEASURE = 'marlix:theme-panel-render';

/** Create, or edit (rename first when the id changed, a refused rename stopping the save): the refusal or null. */
export function saveToken(editing: DesignToken | null, fields: TokenDraft): string | null {
  const store = projectStore.getState();
  if (editing === null) {
    const outcome = store.addToken(fields);
    return outcome.ok ? null : outcome.refused;
  }
  if (fields.id !== editing.id) {
    const renamed = store.renameToken(editing.id, fields.id);
    if (!renamed.ok) return renamed.refused;
  }
  const outcome = projectStore.getState().updateToken(fields.id, {
    name: fields.name,
    kind: fields.kind,
    value: fields.value,
    description: fields.description ?? '',
  });
  return outcome.ok ? null : outcome.refused;
}

function Preview({ token }: { token: DesignToken }): ReactNode {
  if (token.kind === 'color')
    return <span className="theme-swatch" style={{ background: token.value }} aria-hidden="true" />;
  return <code className="theme-literal">{token.value}</code>;
}

export function ThemePanel(): ReactNode {
  const renderStart = performance.now();
  useLayoutEffect(() => {
    performance.clearMeasures(THEME_PANEL_RENDER_MEASURE);
    performance.measure(THEME_PANEL_RENDER_MEASURE, { start: renderStart });
  });
  const site = useProjectStore((s) => s.site);
  const treeRecord = useProjectStore((s) => s.pages);
  const activePageId = useProjectStore((s) => s.activePageId);
  const snippets = useProjectStore((s) => s.snippets);
  const tokens = site.tokens;
  const pages = useMemo(() => pagesInOrder(site.pages, treeRecord), [site.pages, treeRecord]);
  // A hidden panel's report keeps what it last showed (and its open editors) and catches up when shown: it
  // walks every page, and the edits that change the trees come from the canvas while the panel is hidden.
  const shown = useContext(PanelShownContext);
  const reported = useRef({ pages, meta: site.pages, tokens, snippets });
  if (
    shown &&
    (reported.current.pages !== pages ||
      reported.current.meta !== site.pages ||
      reported.current.tokens !== tokens ||
      reported.current.snippets !== snippets)
  ) {
    reported.current = { pages, meta: site.pages, tokens, snippets };
  }

  const [overlay, setOverlay] = useState<Overlay>(null);
  const [refusal, setRefusal] = useState<string | null>(null);
  const [shadowChoice, setShadowChoice] = useState<string | null>(null);
  const [shadowReport, setShadowReport] = useState<{ ok: boolean; text: string } | null>(null);

  const open = (next: Overlay) => {
    setRefusal(null);
    setOverlay(next);
  };
  const overlayToken =
    overlay !== null && overlay.kind !== 'create' ? tokens.find((token) => token.id === overlay.tokenId) : undefined;
  const chosen =
    shadowChoice !== null && tokens.some((token) => token.id === shadowChoice) ? shadowChoice : tokens[0]?.id;

  const shadow = () => {
    if (chosen === undefined) return;
    const outcome = projectStore.getState().shadowToken(chosen);
    setShadowReport(
      outcome.ok
        ? {
            ok: true,
            text: `Token ${chosen} is now shadowed on the selected element. The element and its descendants no longer follow the global value.`,
          }
        : { ok: false, text: outcome.refused },
    );
  };

  return (
    <section className="theme-panel" id={THEME_PANEL_ID} aria-label="Theme">
      <h2 className="section-title">Theme</h2>
      <ThemeSetSection />
      {tokens.length === 0 ? (
        <p className="theme-hint">No tokens yet. Create one to share a value across elements.</p>
      ) : (
        <WindowedList
          items={tokens}
          className="theme-tokens"
          label="Tokens"
          row={(token) => (
            <li key={token.id} className="theme-token">
              <Preview token={token} />
              <span className="theme-token-text">
                <span className="theme-token-name">{token.name}</span>
                <span className="theme-hint">{`${token.id} · ${token.cssName} · ${token.kind}`}</span>
              </span>
              <span className="theme-buttons">
                <button
                  type="button"
                  aria-label={`Edit token ${token.id}`}
                  onClick={() => open({ kind: 'edit', tokenId: token.id })}
                >
                  Edit
                </button>
                <button
                  type="button"
                  aria-label={`Apply token ${token.id} to matching literals`}
                  onClick={() => open({ kind: 'apply', tokenId: token.id })}
                >
                  Apply…
                </button>
                <button
                  type="button"
                  aria-label={`Delete token ${token.id}`}
                  onClick={() => open({ kind: 'delete', tokenId: token.id })}
                >
                  Delete
                </button>
              </span>
            </li>
          )}
        />
      )}
      {tokens.length > 0 && (
        <div className="theme-shadow">
          <label>
            Shadow a token for the selected element
            <select value={chosen} onChange={(event) => setShadowChoice(event.target.value)}>
              {tokens.map((token) => (
                <option key={token.id} value={token.id}>{`${token.name} (${token.id})`}</option>
              ))}
            </select>
          </label>
          <button
            type="button"
            title="Declare the token's value on the selected element, so that element and its descendants stop following the global value."
            onClick={shadow}
          >
            Shadow
          </button>
          {shadowReport !== null && <p role={shadowReport.ok ? 'status' : 'alert'}>{shadowReport.text}</p>}
        </div>
      )}
      <button type="button" onClick={() => open({ kind: 'create' })}>
        + New token
      </button>
      {refusal !== null && (
        <p className="notice notice-error" role="alert">
          {refusal}
        </p>
      )}
      {overlay?.kind === 'create' && (
        <TokenForm
          editing={null}
          initialId=""
          tokens={tokens}
          refusal={null}
          onClose={() => setOverlay(null)}
          onSave={(fields) => saveToken(null, fields)}
        />
      )}
      {overlay?.kind === 'edit' && overlayToken !== undefined && (
        <TokenForm
          key={overlayToken.id}
          editing={overlayToken}
          initialId={overlayToken.id}
          tokens={tokens}
          refusal={null}
          onClose={() => setOverlay(null)}
          onSave={(fields) => saveToken(overlayToken, fields)}
        />
      )}
      {overlay?.kind === 'delete' && overlayToken !== undefined && (
        <DeleteConfirm
          token={overlayToken}
          pages={pages}
          meta={site.pages}
          onClose={() => setOverlay(null)}
          onRefused={setRefusal}
        />
      )}
      {overlay?.kind === 'apply' && overlayToken !== undefined && (
        <ApplyConfirm token={overlayToken} pages={pages} activePageId={activePageId} onClose={() => setOverlay(null)} />
      )}
      <ConsistencyReport
        pages={reported.current.pages}
        meta={reported.current.meta}
        tokens={reported.current.tokens}
        snippets={reported.current.snippets}
      />
    </section>
  );
}
