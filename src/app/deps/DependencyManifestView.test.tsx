import { act, cleanup, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { createElement } from '../../ir/insert';
import { isRefused } from '../../ir/refusal';
import { buildTree, el, snippetRecord, withEntries } from '../../ir/testSupport';
import type { ElementTree, SnippetId } from '../../ir/types';
import { projectStore } from '../../store/projectStore';
import { siteWith } from '../../store/storeTestSupport';
import { DependencyManifestView, NO_ASSETS, NO_ENTRIES } from './DependencyManifestView';

const initial = projectStore.getState();
const state = () => projectStore.getState();

function load(
  tree: ElementTree,
  snippets: Record<string, ReturnType<typeof snippetRecord>> = {},
  tokens = initial.site.tokens,
): void {
  const site = { ...siteWith(['home']), tokens };
  state().loadSite(site, { home: tree });
  projectStore.setState({ snippets });
}

function set(tree: ElementTree, id: string, fields: Record<string, unknown>): ElementTree {
  return withEntries(tree, { [id]: { ...el(tree, id), ...fields } });
}

function place(tree: ElementTree, snippetId: string): ElementTree {
  const outcome = createElement(tree, tree.root as never, 'snippet', undefined, { snippetId: snippetId as SnippetId });
  if (isRefused(outcome)) throw new Error(outcome.refused);
  return outcome.tree;
}

const rowOf = (role: string) => document.querySelector(`[data-role="${role}"]`) as HTMLElement;

beforeEach(() => projectStore.setState(initial, true));
afterEach(cleanup);

describe('the Dependencies tab', () => {
  it('says so when the page declares nothing and names no bundled asset', () => {
    load(buildTree(['text']), {}, []);
    render(<DependencyManifestView />);
    expect(screen.getByText('0 required · 0 missing')).toBeTruthy();
    expect(screen.getByText(NO_ENTRIES)).toBeTruthy();
    expect(screen.getByText(NO_ASSETS)).toBeTruthy();
  });

  it('lists each requirement with its provision and owners, marks the missing ones, then the bundled assets', () => {
    let tree = buildTree(['text', 'text', 'icon']);
    const [picker, store, icon] = el(tree, tree.root).children;
    tree = set(tree, picker!, {
      name: 'Picker',
      requires: [
        { role: 'tom-select', reason: 'r' },
        { role: 'linked.trigger', reason: 'r' },
      ],
    });
    tree = set(tree, store!, {
      name: '',
      requires: [
        { role: 'MySQL', reason: 'r', satisfied: true },
        { role: 'tom-select', reason: 'r' },
      ],
    });
    tree = set(tree, icon!, { name: '', props: { name: 'star', variant: 'outline' } });
    const tokens = [
      { id: 'body', cssName: '--mx-body', name: 'Body', kind: 'font-family' as const, value: 'Lora, serif' },
    ];
    load(tree, {}, tokens);
    render(<DependencyManifestView />);

    expect(screen.getByText('3 required · 1 missing')).toBeTruthy();
    const rows: Array<[string, string, string, boolean]> = [
      ['tom-select', 'carried by the page', `pulled in by Picker, ${store}`, true],
      ['linked.trigger', 'linked action', 'pulled in by Picker', false],
      ['MySQL', 'supplied by the host', `pulled in by ${store}`, false],
    ];
    for (const [role, provision, owners, missing] of rows) {
      const row = within(rowOf(role));
      expect(row.getByText(provision)).toBeTruthy();
      expect(row.getByText(owners)).toBeTruthy();
      expect(row.queryByText('missing') !== null).toBe(missing);
    }
    expect(within(rowOf('MySQL')).getByText('a MySQL server this page connects to at run time')).toBeTruthy();

    expect(screen.getByText('Bundled assets this page names')).toBeTruthy();
    const assets = [...document.querySelectorAll('.dependency-asset')].map((item) => item.textContent);
    expect(assets).toEqual([
      'font family Lorashipped with the applicationnamed by a theme token',
      `icon starshipped with the applicationnamed by ${icon}`,
    ]);
  });

  it('shows the conflicts of the placed snippets as alerts, and follows the page as it changes', () => {
    const reset = '* { box-sizing: border-box; }';
    const code = { html_code: '<div></div>', css_code: reset, javascript_code: null, php_code: null, sql_code: null };
    const registry = { r1: snippetRecord('r1', { code_blocks: code }), r2: snippetRecord('r2', { code_blocks: code }) };
    load(place(buildTree([]), 'r1'), registry, []);
    render(<DependencyManifestView />);
    expect(screen.queryByRole('alert')).toBeNull();

    act(() => {
      state().loadSite({ ...siteWith(['home']), tokens: [] }, { home: place(place(buildTree([]), 'r1'), 'r2') });
      projectStore.setState({ snippets: registry });
    });
    expect(screen.getByRole('alert').textContent).toMatch(
      /^Conflicting 'css-reset': .*Claimed by r1 \(css-reset\), r2 \(css-reset\)\.$/,
    );
  });
});
