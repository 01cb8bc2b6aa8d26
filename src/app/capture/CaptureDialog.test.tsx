import { act, cleanup, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { SnippetV2 } from '../../corpus/snippetRecord';
import { projectStore } from '../../store/projectStore';
import { USER_SNIPPETS_KEY, readUserSnippets, type UserSnippetWrite } from '../../store/userSnippets';
import { CaptureDialog, NO_HOOKS_SENTENCE, RECHECKING_SENTENCE } from './CaptureDialog';
import { DESCRIPTION_REASON, draftFromSelection, type CaptureDraft } from '../../services/capture/drafts';
import { saveIntoLibrary } from '../../services/capture/saveIntoLibrary';
import { useSnippetCapture } from './useSnippetCapture';

const CSS = '.card { color: #3366ff; border-color: #3366ff; display: flex }';

async function draft(): Promise<CaptureDraft> {
  return draftFromSelection(CSS, { language: 'css', name: 'Card', description: 'A blue card with a border.' });
}

// Lets the gate's promise settle after the quiet period.
async function settle(ms: number): Promise<void> {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

const saveButton = () => screen.getByRole('button', { name: 'Save to library' }) as HTMLButtonElement;

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe('CaptureDialog', () => {
  it('shows the draft checked, and cannot be saved within the quiet period after an edit', async () => {
    const onSave = vi.fn();
    render(<CaptureDialog draft={await draft()} onCancel={() => {}} onSave={onSave} saveOutcome={null} />);
    expect(screen.getByRole('dialog', { name: 'Save this element to your library' })).toBeTruthy();
    expect(document.activeElement).toBe(screen.getByLabelText('Name'));
    expect(screen.getByText('Parameters inferred (1)')).toBeTruthy();
    expect(screen.getByText('Validation state: unverified.')).toBeTruthy();
    expect(saveButton().disabled).toBe(false);

    fireEvent.change(screen.getByLabelText('Name'), { target: { value: 'Blue card' } });
    expect(screen.getByText(RECHECKING_SENTENCE)).toBeTruthy();
    await settle(599);
    expect(saveButton().disabled).toBe(true);
    await settle(1);
    expect(screen.queryByText(RECHECKING_SENTENCE)).toBeNull();
    fireEvent.click(saveButton());
    expect(onSave.mock.calls[0][0].name).toBe('Blue card');
  });

  it('blocks a seven-character description and lets an added hook show its order', async () => {
    const base = await draft();
    const bare = { ...base, snippet: { ...base.snippet, hooks: [] } };
    render(<CaptureDialog draft={bare} onCancel={() => {}} onSave={() => {}} saveOutcome={null} />);
    expect(screen.getByText(NO_HOOKS_SENTENCE)).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Add a hook' }));
    expect(screen.queryByText(NO_HOOKS_SENTENCE)).toBeNull();
    expect(screen.getByText('order 200')).toBeTruthy();
    fireEvent.change(screen.getByLabelText('Description'), { target: { value: 'Seven c' } });
    await settle(600);
    expect(screen.getAllByRole('alert')[0].textContent).toBe(DESCRIPTION_REASON);
    expect(saveButton().disabled).toBe(true);
  });

  it('empties a code slot to nothing, and an unknown hook is refused by the gate', async () => {
    render(<CaptureDialog draft={await draft()} onCancel={() => {}} onSave={() => {}} saveOutcome={null} />);
    fireEvent.change(screen.getByLabelText('Hook 1 name'), { target: { value: 'made.up' } });
    expect(screen.getByText('order 100')).toBeTruthy();
    await settle(600);
    expect(
      screen
        .getAllByRole('alert')
        .some((alert) => alert.textContent?.startsWith('The validation gate found an error:')),
    ).toBe(true);
    expect(saveButton().disabled).toBe(true);
    fireEvent.change(screen.getByLabelText('Stylesheet'), { target: { value: '' } });
    expect(screen.queryByLabelText('Stylesheet')).toBeNull();
  });

  it('says a failed write and keeps Save and Cancel; after a kept one only Close', async () => {
    const failed: UserSnippetWrite = {
      saved: false,
      reason: 'the browser storage refused the write, so the capture was not kept.',
    };
    const d = await draft();
    const { rerender } = render(<CaptureDialog draft={d} onCancel={() => {}} onSave={() => {}} saveOutcome={failed} />);
    expect(
      screen.getByText(
        'The capture was not kept: the browser storage refused the write, so the capture was not kept. It works in this session and is gone when the app closes.',
      ),
    ).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Cancel' })).toBeTruthy();
    rerender(
      <CaptureDialog draft={d} onCancel={() => {}} onSave={() => {}} saveOutcome={{ saved: true, reason: '' }} />,
    );
    expect(screen.getByText('Saved to your library. It stays there until you remove it.')).toBeTruthy();
    expect(
      screen
        .getAllByRole('button')
        .filter((b) => /Save to library|Cancel|Close/.test(b.textContent ?? ''))
        .map((b) => b.textContent),
    ).toEqual(['Close']);
  });

  it("shows a large capture's opening lines first, then the whole code, editable only once it is whole", async () => {
    const rules = Array.from({ length: 600 }, (_, i) => `.card-${i} { color: #3366ff; padding: ${i}px; }`).join('\n');
    const large = await draftFromSelection(rules, {
      language: 'css',
      name: 'Cards',
      description: 'Six hundred cards.',
    });
    const onSave = vi.fn();
    render(<CaptureDialog draft={large} onCancel={() => {}} onSave={onSave} saveOutcome={null} />);
    const field = () => screen.getByLabelText('Stylesheet') as HTMLTextAreaElement;
    const whole = large.snippet.code_blocks.css_code as string;
    expect(whole.length).toBeGreaterThan(8192);
    expect(field().readOnly).toBe(true);
    expect(whole.startsWith(field().value)).toBe(true);
    expect(field().value.split('\n').length).toBeGreaterThanOrEqual(6);
    // Short fields are never held back.
    expect((screen.getByLabelText('Name') as HTMLInputElement).readOnly).toBe(false);

    await settle(50);
    expect(field().readOnly).toBe(false);
    expect(field().value).toBe(whole);
    fireEvent.change(field(), { target: { value: `${whole}\n.extra { margin: 0; }` } });
    await settle(600);
    fireEvent.click(saveButton());
    expect(onSave.mock.calls[0][0].code_blocks.css_code).toBe(`${whole}\n.extra { margin: 0; }`);
  });

  it('gives large fields their whole text one a frame after the first paint, and short ones at once', async () => {
    const rules = Array.from({ length: 600 }, (_, i) => `.card-${i} { color: #3366ff; padding: ${i}px; }`).join('\n');
    const markup = Array.from({ length: 400 }, (_, i) => `<p class="card-${i}">Card number ${i}</p>`).join('\n');
    const script = "document.title = 'Cards';";
    const base = await draftFromSelection(rules, { language: 'css', name: 'Cards', description: 'Six hundred cards.' });
    const code = { ...base.snippet.code_blocks, html_code: markup, javascript_code: script };
    render(
      <CaptureDialog
        draft={{ ...base, snippet: { ...base.snippet, code_blocks: code } }}
        onCancel={() => {}}
        onSave={() => {}}
        saveOutcome={null}
      />,
    );
    const fields = () =>
      ['Markup', 'Stylesheet', 'Script'].map((label) => screen.getByLabelText(label) as HTMLTextAreaElement);
    // Each state the fields pass through, as [editable, whole text] per field.
    const state = () => fields().map((f, i) => [!f.readOnly, f.value === [markup, code.css_code, script][i]]);
    const seen = [state()];
    for (let ms = 0; ms < 200; ms += 1) {
      await settle(1);
      if (JSON.stringify(state()) !== JSON.stringify(seen[seen.length - 1])) seen.push(state());
    }
    expect(seen).toEqual([
      [
        [false, false],
        [false, false],
        [true, true],
      ],
      [
        [true, true],
        [false, false],
        [true, true],
      ],
      [
        [true, true],
        [true, true],
        [true, true],
      ],
    ]);
  });

  it('cancels on Escape and gives the focus back', async () => {
    const opener = document.createElement('button');
    document.body.append(opener);
    opener.focus();
    const onCancel = vi.fn();
    const { unmount } = render(
      <CaptureDialog draft={await draft()} onCancel={onCancel} onSave={() => {}} saveOutcome={null} />,
    );
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(onCancel).toHaveBeenCalledOnce();
    unmount();
    expect(document.activeElement).toBe(opener);
    opener.remove();
  });
});

describe('useSnippetCapture and saveIntoLibrary', () => {
  function Host({ drafts }: { drafts: CaptureDraft[] }) {
    const capture = useSnippetCapture();
    return (
      <>
        {drafts.map((d, i) => (
          <button key={i} type="button" onClick={() => capture.open(d)}>
            open {i}
          </button>
        ))}
        {capture.dialog}
      </>
    );
  }

  it('keeps the first draft when a second arrives, saves it as yours and registers it for placement', async () => {
    const first = await draft();
    const second = await draftFromSelection('x()', { language: 'js', name: 'Other' });
    render(<Host drafts={[first, second]} />);
    fireEvent.click(screen.getByText('open 0'));
    fireEvent.click(screen.getByText('open 1'));
    expect((screen.getByLabelText('Name') as HTMLInputElement).value).toBe('Card');
    fireEvent.click(saveButton());
    expect(screen.getByText('Saved to your library. It stays there until you remove it.')).toBeTruthy();
    expect(readUserSnippets().snippets.map((s) => s.id)).toEqual([first.snippet.id]);
    expect(projectStore.getState().snippets[first.snippet.id]?.origin).toBe('user');
  });

  it('refuses a record the save rules refuse, whatever route it came by, and stores nothing', () => {
    const outcome = saveIntoLibrary(draftShape());
    expect(outcome.saved).toBe(false);
    expect(outcome.reason).toContain('an element needs a description.');
    expect(localStorage.getItem(USER_SNIPPETS_KEY)).toBeNull();
  });
});

function draftShape(): SnippetV2 {
  return {
    id: 'user-x-1',
    name: 'x',
    category: 'user-capture',
    subcategory: '',
    description: '',
    tags: [],
    code_blocks: { html_code: '<p></p>', css_code: null, javascript_code: null, php_code: null, sql_code: null },
    dependencies: [],
    required_scripts: [],
    hooks: [],
    parameters: [],
    mobile: { state: 'assumed', reason: null, fallback: null },
    provides: [],
    requires: [],
    substitutable_for: [],
    archetypes: ['portfolio'],
    provenance: { source: 'hand-written', attribution: null, disposition: 'not-applicable', notes: '' },
    review: { verdict: 'pass', reason: 'x', clean_room: false },
    source_file: 'user-capture',
    schema_version: 2,
  } as unknown as SnippetV2;
}
