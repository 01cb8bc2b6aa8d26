import { act, cleanup, fireEvent, render, screen, within } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { runGate } from '../../corpus/gate/validationGate';
import type { SnippetV2 } from '../../corpus/snippetRecord';
import { snippetRecord } from '../../ir/testSupport';
import { DESCRIPTION_REASON, HOOK_REASON, TAG_REASON } from '../../services/capture/drafts';
import { AuthorElementDialog } from './AuthorElementDialog';
import {
  NOT_CHECKED_YET,
  NO_BROWSER_REASON,
  authorBlockers,
  authoredRecord,
  copyAuthorSeed,
  editAuthorSeed,
  newAuthorSeed,
  nextParameterName,
  type AuthorSeed,
  type IsolationOutcome,
} from '../../services/library/authorElement';

const mine = (overrides: Partial<SnippetV2> = {}): SnippetV2 =>
  snippetRecord('user-mine-1', {
    origin: 'user',
    description: 'A card of my own making.',
    tags: ['card'],
    hooks: [{ name: 'css.box', weight: 120 }],
    code_blocks: {
      html_code: '<div class="card">Hi</div>',
      css_code: '.card { padding: 4px; }',
      javascript_code: null,
      php_code: null,
      sql_code: null,
    },
    ...overrides,
  });

describe('seeds and identifiers', () => {
  it('copies a validated record as the user’s own, unvalidated, with a new id per source', () => {
    const validated = mine({
      origin: 'curated',
      validation: { state: 'validated', verifiedAt: 'x', viewports: ['375x667'] },
      review: { verdict: 'fix', reason: 'r', clean_room: true },
    });
    const seed = copyAuthorSeed(validated);
    expect(seed.snippet.validation).toBeUndefined();
    expect(seed.snippet).toMatchObject({
      origin: 'user',
      review: { verdict: 'pass' },
      provenance: { notes: 'Copied from user-mine-1 and written by the user.' },
    });
    expect(seed.snippet.code_blocks).toEqual(validated.code_blocks);
    const copyId = authoredRecord(seed.snippet, seed).id;
    // Copying a record the user owns gives a second record, not the same one.
    expect(copyId).not.toBe(authoredRecord(seed.snippet, newAuthorSeed()).id);
    expect(authoredRecord(seed.snippet, editAuthorSeed(validated)).id).toBe('user-mine-1');
  });

  it('keeps a new element’s id when only its description changes, not when its markup does', () => {
    const seed = newAuthorSeed();
    const base = { ...seed.snippet, name: 'Card', code_blocks: { ...seed.snippet.code_blocks, html_code: '<p></p>' } };
    const id = authoredRecord(base, seed).id;
    expect(authoredRecord({ ...base, description: 'Something else.' }, seed).id).toBe(id);
    expect(authoredRecord({ ...base, code_blocks: { ...base.code_blocks, html_code: '<p>x</p>' } }, seed).id).not.toBe(
      id,
    );
  });

  it('names blockers in order and finds the first free parameter name', () => {
    const seed = newAuthorSeed();
    expect(authorBlockers(seed.snippet, null)).toEqual([DESCRIPTION_REASON, HOOK_REASON, TAG_REASON, NOT_CHECKED_YET]);
    expect(nextParameterName(['parameter_1', 'parameter_3'])).toBe('parameter_2');
  });
});

const noRender = async (): Promise<IsolationOutcome> => ({
  rendered: false,
  findings: [],
  skipped: [],
  viewports: [],
  reason: NO_BROWSER_REASON,
});

async function settle(ms = 0): Promise<void> {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

function open(seed: AuthorSeed, onSave = vi.fn()) {
  render(
    <AuthorElementDialog seed={seed} onCancel={() => {}} onSave={onSave} saveOutcome={null} runRender={noRender} />,
  );
  return onSave;
}

const alerts = () => screen.queryAllByRole('alert').map((alert) => alert.textContent);
const saveButton = () => screen.getByRole('button', { name: 'Save to library' }) as HTMLButtonElement;

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('AuthorElementDialog', () => {
  it('opens on the markup, says it is not checked yet, and checks at once', async () => {
    open(newAuthorSeed());
    expect(screen.getByRole('dialog', { name: 'Author a new element' })).toBeTruthy();
    expect(document.activeElement).toBe(screen.getByRole('textbox', { name: 'Markup' }));
    expect(alerts()).toContain(NOT_CHECKED_YET);
    expect(screen.getByText('Checking the element…')).toBeTruthy();
    await settle(0);
    expect(alerts()).not.toContain(NOT_CHECKED_YET);
    expect(alerts().slice(0, 3)).toEqual([DESCRIPTION_REASON, HOOK_REASON, TAG_REASON]);
  });

  it('names parameters that are free, and blocks two of one name once', async () => {
    open(newAuthorSeed());
    fireEvent.click(screen.getByRole('tab', { name: 'Parameters' }));
    expect(screen.getByText('This element exposes no parameters.')).toBeTruthy();
    const add = screen.getByRole('button', { name: 'Add a parameter' });
    fireEvent.click(add);
    fireEvent.click(add);
    fireEvent.click(
      within(screen.getByRole('group', { name: 'Parameter parameter_1' })).getByRole('button', {
        name: 'Remove this parameter',
      }),
    );
    fireEvent.click(add);
    expect(
      screen.getAllByRole('group', { name: /^Parameter / }).map((group) => group.getAttribute('aria-label')),
    ).toEqual(['Parameter parameter_2', 'Parameter parameter_1']);
    fireEvent.change(within(screen.getByRole('group', { name: 'Parameter parameter_1' })).getByLabelText('Name'), {
      target: { value: 'parameter_2' },
    });
    const duplicate =
      'Two parameters are named parameter_2. One placeholder cannot stand for both, so give one of them a different name.';
    expect(alerts().filter((text) => text === duplicate)).toHaveLength(1);
  });

  it('saves a new element with a role under Requires and a tag list typed with an empty entry', async () => {
    const onSave = open(newAuthorSeed());
    fireEvent.change(screen.getByRole('textbox', { name: 'Markup' }), {
      target: { value: '<button class="go">Go</button>' },
    });
    fireEvent.click(screen.getByRole('tab', { name: 'Details' }));
    fireEvent.change(screen.getByLabelText('Name'), { target: { value: 'Go button' } });
    fireEvent.change(screen.getByLabelText('Description'), { target: { value: 'A button that starts things.' } });
    fireEvent.change(screen.getByLabelText('Tags, comma separated'), { target: { value: 'a, , b' } });
    fireEvent.click(screen.getByRole('button', { name: 'Add a hook' }));
    expect(screen.getByText('order 200')).toBeTruthy();
    fireEvent.click(within(screen.getByRole('group', { name: 'Requires' })).getByLabelText('handler'));
    // Within the quiet period the verdict is for an earlier form of the record.
    expect(saveButton().disabled).toBe(true);
    await settle(600);
    expect(alerts()).toEqual([]);
    fireEvent.click(saveButton());
    const saved = onSave.mock.calls[0][0] as SnippetV2;
    expect(saved).toMatchObject({
      tags: ['a', 'b'],
      requires: ['handler'],
      origin: 'user',
      source_file: 'user-authored',
    });
    expect(saved.id).toMatch(/^user-go-button-/);
    expect((await runGate([saved])).errorCount).toBe(0);
  });

  it('lets a copy drop the snippets it required, which a lone record cannot satisfy', async () => {
    const onSave = open(copyAuthorSeed(mine({ requires: ['site-nav', 'linked.target'] })));
    expect(screen.getByRole('dialog', { name: 'Duplicate and edit an element' })).toBeTruthy();
    await settle(0);
    expect(alerts()).toEqual(["The validation gate found an error: references unknown snippet 'site-nav'"]);
    fireEvent.click(screen.getByRole('tab', { name: 'Details' }));
    fireEvent.click(within(screen.getByRole('group', { name: 'Requires' })).getByLabelText('site-nav'));
    await settle(600);
    expect(alerts()).toEqual([]);
    fireEvent.click(saveButton());
    expect((onSave.mock.calls[0][0] as SnippetV2).requires).toEqual(['linked.target']);
  });

  it('renders only when asked, and a machine without a browser is said in the normal style', async () => {
    let finish: (outcome: IsolationOutcome) => void = () => {};
    const runRender = vi.fn(() => new Promise<IsolationOutcome>((resolve) => (finish = resolve)));
    render(
      <AuthorElementDialog
        seed={editAuthorSeed(mine())}
        onCancel={() => {}}
        onSave={() => {}}
        saveOutcome={null}
        runRender={runRender}
      />,
    );
    expect(screen.getByRole('dialog', { name: 'Edit your element' })).toBeTruthy();
    await settle(0);
    expect(runRender).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: 'Render in isolation' }));
    expect((screen.getByRole('button', { name: 'Rendering…' }) as HTMLButtonElement).disabled).toBe(true);
    await act(async () => finish(await noRender()));
    const line = screen.getByText(NO_BROWSER_REASON);
    expect(line.className).not.toContain('capture-blocker');
    expect(runRender.mock.calls[0]).toEqual([expect.objectContaining({ id: 'user-mine-1' })]);
  });
});
