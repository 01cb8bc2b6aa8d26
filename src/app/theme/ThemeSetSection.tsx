// The named themes: copies of the site's tokens taken when each is added, one of them the default.

import { useState, type ReactNode } from 'react';

import { resolveSiteThemes } from '../../ir/site';
import { projectStore, useProjectStore } from '../../store/projectStore';

export function ThemeSetSection(): ReactNode {
  const site = useProjectStore((s) => s.site);
  const [name, setName] = useState('');
  const [refusal, setRefusal] = useState<string | null>(null);
  const [removing, setRemoving] = useState<string | null>(null);
  const resolved = resolveSiteThemes(site);

  const add = () => {
    const outcome = projectStore.getState().addTheme(name);
    if (outcome.ok) {
      setName('');
      setRefusal(null);
    } else setRefusal(outcome.refused);
  };
  const answer = (outcome: { ok: boolean; refused: string }) => setRefusal(outcome.ok ? null : outcome.refused);

  return (
    <section className="theme-set" aria-label="Named themes">
      <h3 className="section-title">Named themes</h3>
      <p className="theme-hint">
        A theme is a named copy of the site's tokens, taken when it is added. The token list below keeps editing the
        site's own set.
      </p>
      {resolved.named ? (
        <ul className="theme-rows">
          {resolved.themes.map((theme) => (
            <li key={theme.id} className="theme-row">
              <span>{theme.name}</span> <code>{theme.id}</code>{' '}
              {theme.id === resolved.defaultThemeId ? (
                <span className="theme-badge">Default</span>
              ) : (
                <button type="button" onClick={() => answer(projectStore.getState().setDefaultTheme(theme.id))}>
                  Make default
                </button>
              )}{' '}
              <button type="button" aria-label={`Remove theme ${theme.id}`} onClick={() => setRemoving(theme.id)}>
                Remove
              </button>
              {removing === theme.id && (
                <div className="theme-overlay" role="group" aria-label={`Remove theme ${theme.id}?`}>
                  <p>{`Remove theme ${theme.id}?${theme.id === resolved.defaultThemeId ? ' The site opens in the first theme that remains.' : ''}`}</p>
                  <div className="theme-buttons">
                    <button
                      type="button"
                      onClick={() => {
                        setRemoving(null);
                        answer(projectStore.getState().removeTheme(theme.id));
                      }}
                    >
                      Remove theme
                    </button>
                    <button type="button" onClick={() => setRemoving(null)}>
                      Cancel
                    </button>
                  </div>
                </div>
              )}
            </li>
          ))}
        </ul>
      ) : (
        <p className="theme-hint">No named themes yet. Add one to give the site a second look.</p>
      )}
      <div className="theme-add">
        <label>
          Theme name
          <input type="text" value={name} placeholder="Night" onChange={(event) => setName(event.target.value)} />
        </label>
        <button type="button" onClick={add}>
          Add theme
        </button>
      </div>
      {refusal !== null && (
        <p className="notice notice-error" role="alert">
          {refusal}
        </p>
      )}
    </section>
  );
}
