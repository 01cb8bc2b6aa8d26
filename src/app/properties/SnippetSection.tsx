// A placed snippet's parameters, the consent banner's site-wide placement, and the library's capture.

import { useState } from 'react';

import { navPagesOf } from '../../compiler/previewPipeline';
import { consentGateFor } from '../../compiler/snippets';
import type { SnippetV2 } from '../../corpus/snippetRecord';
import { ownValue } from '../../ir/own';
import type { Element, ElementId, ElementTree } from '../../ir/types';
import { walkTree } from '../../ir/walk';
import { projectStore, useProjectStore } from '../../store/projectStore';
import { draftFromElement } from '../../services/capture/drafts';
import { useSnippetCapture } from '../capture/useSnippetCapture';
import { ElementParameterForm } from '../params/ElementParameterForm';
import { Note, PropertySection } from '../shared/fields';
import { siteApplicationSentence, type SiteApplication } from '../../services/properties/values';

export const CONSENT_NOTE =
  'The consent banner is a site-wide element. It is placed on this page like any other element, and applying it to all pages copies it to the rest of the site. A user who wants it on one page only does not apply it.';
export const NO_TREE_REASON = 'the page has no tree to copy into.';

export function pageCarriesRecord(tree: ElementTree, recordId: string): boolean {
  return walkTree(tree).some((element) => element.type === 'snippet' && element.snippetId === recordId);
}

/** Copies the banner onto every page that lacks it, in the site's order; answers what happened to each. */
export function applyToAllPages(elementId: ElementId, recordId: string): SiteApplication {
  const outcome: SiteApplication = { changed: [], already: [], refused: [] };
  const start = projectStore.getState();
  for (const page of start.site.pages) {
    const state = projectStore.getState();
    const tree = ownValue(state.pages, page.id);
    if (tree === undefined) {
      outcome.refused.push({ name: page.name, reason: NO_TREE_REASON });
    } else if (page.id === state.activePageId || pageCarriesRecord(tree, recordId)) {
      outcome.already.push(page.name);
    } else {
      const copied = state.copySubtreeToPage(state.activePageId, elementId, page.id);
      if (copied.ok) outcome.changed.push(page.name);
      else outcome.refused.push({ name: page.name, reason: copied.refused });
    }
  }
  return outcome;
}

function ConsentSiteSection({ element, record }: { element: Element; record: SnippetV2 }) {
  const [said, setSaid] = useState('');
  return (
    <PropertySection title="Consent" testId="props-consent">
      <Note>{CONSENT_NOTE}</Note>
      <button type="button" onClick={() => setSaid(siteApplicationSentence(applyToAllPages(element.id, record.id)))}>
        Apply to all pages
      </button>
      {said === '' ? null : (
        <p className="props-note" role="status">
          {said}
        </p>
      )}
    </PropertySection>
  );
}

export function SnippetSection({ element }: { element: Element }) {
  const snippets = useProjectStore((s) => s.snippets);
  const record = element.snippetId === undefined ? undefined : ownValue(snippets, element.snippetId);
  return (
    <>
      {record === undefined ? null : (
        <PropertySection title="Snippet parameters" testId="props-params">
          <ElementParameterForm elementId={element.id} snippet={record} />
        </PropertySection>
      )}
      {record !== undefined && consentGateFor(record).kind === 'runtime' ? (
        <ConsentSiteSection element={element} record={record} />
      ) : null}
      <CaptureSection element={element} />
    </>
  );
}

/** Drafts a capture of the element from the page as it stands now. */
export async function draftOfElement(elementId: string) {
  const state = projectStore.getState();
  return draftFromElement(
    state.tree,
    elementId,
    {},
    { snippets: state.snippets, pages: navPagesOf(state.site), tokens: state.site.tokens },
  );
}

function CaptureSection({ element }: { element: Element }) {
  const capture = useSnippetCapture();
  const [refusal, setRefusal] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const start = async () => {
    setBusy(true);
    try {
      capture.open(await draftOfElement(element.id));
      setRefusal(null);
    } catch (error) {
      setRefusal(error instanceof Error ? error.message : String(error));
    } finally {
      setBusy(false);
    }
  };
  return (
    <PropertySection title="Library" testId="props-library">
      <button type="button" disabled={busy} onClick={() => void start()}>
        Save as snippet
      </button>
      {refusal !== null && (
        <p className="props-note" role="alert">
          {refusal}
        </p>
      )}
      {capture.dialog}
    </PropertySection>
  );
}
