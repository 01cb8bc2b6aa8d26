// The spend of one project, per provider, model and feature. Costs are estimates from per-model rates.

import { costsForProject, type ProviderSettings, totalCostUsd } from '../../providers/settings';

export const NOTHING_SPENT_NOTE =
  "Nothing spent on this project yet. Costs are estimates from per-model rates; your provider's invoice is the final word.";

const count = (n: number) => n.toLocaleString('en-US');
const dollars = (n: number) => `$${n.toFixed(2)}`;

function lastUsed(text: string): string {
  const time = Date.parse(text);
  return Number.isNaN(time) ? text : new Date(time).toLocaleString();
}

export function CostSummary({ projectId, settings }: { projectId: string; settings: ProviderSettings }) {
  const rows = costsForProject(settings, projectId);
  return (
    <section className="provider-costs" aria-label="Token and cost usage">
      <h3>Token and cost usage</h3>
      {rows.length === 0 ? (
        <p className="provider-note">{NOTHING_SPENT_NOTE}</p>
      ) : (
        <>
          <table>
            <thead>
              <tr>
                {[
                  'Provider',
                  'Model',
                  'Feature',
                  'Tokens in',
                  'Cached in',
                  'Tokens out',
                  'Estimated cost',
                  'Last used',
                ].map((h) => (
                  <th key={h} scope="col">
                    {h}
                  </th>
                ))}
              </tr>
            </thead>
            <tbody>
              {rows.map((r) => (
                <tr key={`${r.providerId}\u0000${r.model}\u0000${r.feature}`}>
                  <td>{r.providerId}</td>
                  <td>{r.model === '' ? 'unknown' : r.model}</td>
                  <td>{r.feature === '' ? '—' : r.feature}</td>
                  <td>{count(r.inputTokens)}</td>
                  <td>{count(r.cachedInputTokens)}</td>
                  <td>{count(r.outputTokens)}</td>
                  <td>{dollars(r.estimatedUsd)}</td>
                  <td>{lastUsed(r.updatedAt)}</td>
                </tr>
              ))}
            </tbody>
          </table>
          <p className="provider-note">
            {`Total for this project: ${dollars(totalCostUsd(settings, projectId))} (estimated). You spend your own money with your own key; this table is how you watch it.`}
          </p>
        </>
      )}
    </section>
  );
}
