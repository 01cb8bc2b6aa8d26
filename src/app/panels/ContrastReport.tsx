// Every declared text-on-background pair of the page below the ratio the guidelines ask for. It never writes.

import { useMemo } from 'react';

import { Icon } from '../marks/Icon';
import { useShownTree } from '../shared/shownTree';
import { contrastFindings, type ContrastFinding } from '../../llm/review/contrastFindings';
import './layersPanel.css';

export const ALL_CLEAR =
  'Every declared text pair on this page clears the ratio the guidelines ask for. Nothing to fix.';

export function ratioSentence(finding: ContrastFinding): string {
  const large = finding.largeText ? ' (graded as large text)' : '';
  return `${finding.ratio.toFixed(2)}:1 against the ${finding.threshold}:1 the guidelines ask for${large}.`;
}

export function fixSentence(finding: ContrastFinding): string {
  return `Retune color or background until the pair clears ${finding.threshold}:1 — the canvas and the properties panel are where the two declarations are edited.`;
}

export function ContrastReport() {
  const tree = useShownTree();
  const findings = useMemo(() => contrastFindings(tree), [tree]);
  return (
    <section className="contrast-report" aria-label="Contrast report">
      <h2 className="panel-header">
        <span className="layers-title">
          <Icon name="contrast" size={16} decorative />
          Contrast report
        </span>
      </h2>
      {findings.length === 0 ? (
        <p className="notice">{ALL_CLEAR}</p>
      ) : (
        <>
          <p className="contrast-count">
            {findings.length === 1 ? '1 pair below the ratio' : `${findings.length} pairs below the ratio`}
          </p>
          <ul className="contrast-findings">
            {findings.map((finding) => (
              <li key={finding.elementId} className="contrast-finding">
                <strong>{finding.elementName}</strong>
                <span>{`color ${finding.foreground} on background ${finding.background}`}</span>
                <span>{ratioSentence(finding)}</span>
                <span className="notice">{fixSentence(finding)}</span>
              </li>
            ))}
          </ul>
        </>
      )}
    </section>
  );
}
