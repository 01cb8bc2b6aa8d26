// Bad input reaching the bindings: a body that tries to close its script, a restored version whose elements
// are gone, and branches that point at each other. Each is refused or marked with a sentence, and the
// compiled page stays a valid document.

import { beforeEach, describe, expect, it } from 'vitest';

import { bindingErrorsFor, draftOf, listBindings, manualCodeFor, type BindingDraft } from '../../bindings';
import { compile } from '../../compiler/compile';
import { buildDocumentHtml } from '../../compiler/document';
import { documentIssues } from '../../compiler/testChecks';
import type { ElementId, SnippetId } from '../../ir/ids';
import { removeElement } from '../../ir/remove';
import type { ElementTree } from '../../ir/types';
import { corpus, pageWithButtonAndText, store } from './testSupport';

let ids: ReturnType<typeof pageWithButtonAndText>;
beforeEach(() => {
  ids = pageWithButtonAndText();
  // The shared page's empty form has no submit button, which the validator rightly reports.
  store().removeElement(ids.form);
  for (const id of ['action-toggle-visibility', 'action-show-element']) store().registerSnippet(corpus(id));
});

async function pageOf(tree: ElementTree) {
  const result = compile(tree, { snippets: store().snippetRegistry(), now: () => 0 });
  const html = buildDocumentHtml(result, { title: 'Bad input' });
  return { result, html, issues: await documentIssues(html) };
}

const curated = (from: ElementId, to: ElementId, extra: Partial<BindingDraft> = {}): BindingDraft => ({
  trigger: { element: from, event: 'click' },
  action: 'action-toggle-visibility' as SnippetId,
  targets: [to],
  params: { origin: 'curated', case: 'update' },
  isManual: false,
  ...extra,
});

describe('bad input to the bindings', () => {
  it('keeps a hand-written body with </script> inside its one script', async () => {
    const body = `${manualCodeFor({ trigger: { element: ids.btn, event: 'click' }, targets: [ids.txt] })}\n// </script><script>alert(1)</script>`;
    store().addBinding({
      ...curated(ids.btn, ids.txt),
      action: '' as SnippetId,
      isManual: true,
      params: { origin: 'manual', manualCode: body },
    });
    const { html, issues } = await pageOf(store().tree);
    expect(issues).toEqual([]);
    expect(html.match(/<\/script>/gi)).toHaveLength(1);
    expect(html).toContain('<\\/script><script>alert(1)<\\/script>');
  });

  it('marks a binding whose elements vanished in a restored version, and emits no listener for it', async () => {
    const id = store().addBinding(curated(ids.btn, ids.txt));
    // A version saved before the text existed, but holding the binding: restored as one step.
    const before = store().tree;
    const restored = removeElement(before, ids.txt);
    const outcome = store().restorePageVersion(restored, before);
    expect(outcome.ok).toBe(true);
    const [stored] = listBindings(store().tree);
    expect(stored.binding.id).toBe(id);
    const refusals = bindingErrorsFor(draftOf(stored.binding), store().tree, store().snippetRegistry());
    expect(refusals.map((r) => [r.code, r.message])).toEqual([['unknown-target', `${ids.txt} is not on the page.`]]);
    const { result, issues } = await pageOf(store().tree);
    expect(issues).toEqual([]);
    expect(result.js).not.toContain(ids.txt);
    expect(result.warnings.find((w) => w.code === 'binding-not-emitted')?.message).toBe(
      `${ids.txt} is not on the page.`,
    );
  });

  it('compiles two conditional bindings that act on each other once each, with a valid page', async () => {
    const branch = {
      when: { kind: 'param-truthy' as const, param: 'on' },
      then: 'action-toggle-visibility' as SnippetId,
      else: 'action-show-element' as SnippetId,
    };
    store().addBinding(
      curated(ids.btn, ids.txt, {
        branch,
        params: { origin: 'curated', case: 'conditional', on: true, move_focus: false },
      }),
    );
    store().addBinding(
      curated(ids.txt, ids.btn, {
        branch,
        params: { origin: 'curated', case: 'conditional', on: false, move_focus: false },
      }),
    );
    const { result, issues } = await pageOf(store().tree);
    expect(issues).toEqual([]);
    expect(result.warnings.filter((w) => w.code === 'binding-not-emitted')).toEqual([]);
    expect(result.js.match(/addEventListener\('click'/g)).toHaveLength(2);
  });
});
