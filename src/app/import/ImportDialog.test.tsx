import { act, cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { installFakeShell, type FakeShell } from '../../ipc/fakeShell';
import { BUSY_SENTENCE } from '../../import/model';
import { COMMANDS } from '../../ipc/types';
import { buildTree } from '../../ir/testSupport';
import { setProjectClock } from '../../store/context';
import { projectStore } from '../../store/projectStore';
import { siteWith, tickingClock } from '../../store/storeTestSupport';
import { AdoptionDialog } from './AdoptionDialog';
import { RAW_SHOWN_LIMIT } from './ExtractRoute';
import { CLOSE_QUESTION, ImportDialog } from './ImportDialog';
import { FIELD_SHOWN_LIMIT, heldPasteSentence, PasteRoute } from './PasteRoute';
import { ADOPT_MARKUP_LIMIT } from '../../import/adopt';

const initial = projectStore.getState();
const s = () => projectStore.getState();

const FOUND = {
  node: { name: 'node', found: true, path: '/usr/bin/node', version: 'v20.20.2' },
  dembrandt: { name: 'dembrandt', found: true, path: '/data/toolchain/dembrandt', version: '0.18.0', detail: '' },
  browser: { name: 'browser', found: true, path: '/data/browsers/chromium', version: '1200', detail: '' },
  dembrandtPin: '0.18.0',
};

const COMPLETED = {
  status: 'completed',
  result: {
    raw: { colors: { palette: [{ color: '#e4572e', normalized: '#e4572e', count: 4, contrast: 'AA on white' }] } },
    normalized: {
      colors: [
        { value: '#e4572e', usageCount: 4, sourceGroup: 'colors.palette' },
        { value: '#17bebb</style><script>alert(1)</script>', usageCount: 9, sourceGroup: 'colors.palette' },
      ],
      typography: { families: [{ value: 'Brandface', usageCount: 3, sourceGroup: 'typography.styles' }], sizes: [] },
      spacing: [],
      radii: [],
    },
    provenance: { url: 'http://127.0.0.1:8123/', dembrandtVersion: '0.18.0', finishedAt: '2026-12-14T09:30:00.000Z' },
  },
};

let shell: FakeShell | null = null;

beforeEach(() => {
  localStorage.clear();
  tickingClock();
  projectStore.setState(initial, true);
  s().loadSite(siteWith(['home']), { home: buildTree(['text']) });
  s().clearHistory();
});
afterEach(() => {
  cleanup();
  shell?.uninstall();
  shell = null;
  setProjectClock(null);
});

describe('the extract route', () => {
  it('names what is missing, keeps Extract off, and leaves pasting open', async () => {
    shell = installFakeShell();
    shell.answer(COMMANDS.importToolchainStatus, () => ({
      ...FOUND,
      dembrandt: { ...FOUND.dembrandt, found: false, path: null, version: null },
      browser: { ...FOUND.browser, found: false, path: null, version: null },
    }));
    const user = userEvent.setup();
    render(<ImportDialog onClose={() => {}} />);
    expect(
      await screen.findByText(
        'Extraction needs dembrandt and Chromium installed first; every missing requirement is named above. Code-paste import stays available.',
      ),
    ).toBeTruthy();
    expect(screen.getByText('Node: found (v20.20.2) at /usr/bin/node')).toBeTruthy();
    expect(
      screen.getByRole('button', { name: 'Install dembrandt 0.18.0 from npm into the managed tools directory' }),
    ).toBeTruthy();
    await user.type(screen.getByLabelText('Page URL'), 'https://example.com');
    expect((screen.getByRole('button', { name: 'Extract brand' }) as HTMLButtonElement).disabled).toBe(true);
    await user.click(screen.getByRole('tab', { name: 'Paste code' }));
    // The typed address is a draft: moving asks first.
    await user.click(screen.getByRole('button', { name: 'Discard the draft' }));
    expect(screen.getByLabelText('HTML to import')).toBeTruthy();
  });

  it('refuses a file address with a sentence and never starts', async () => {
    shell = installFakeShell();
    shell.answer(COMMANDS.importToolchainStatus, () => FOUND);
    const user = userEvent.setup();
    render(<ImportDialog onClose={() => {}} />);
    await user.type(await screen.findByLabelText('Page URL'), 'file:///etc/passwd');
    expect(
      screen.getByText(
        '"file:///etc/passwd" is not an http or https address. Only web pages reached over http or https can be extracted.',
      ),
    ).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Extract brand' }) as HTMLButtonElement).disabled).toBe(true);
    expect(shell.invocations.some((call) => call.name === COMMANDS.importExtractStart)).toBe(false);
  });

  it('names the address the tokens came from after a redirect, and the sentences about converted colours', async () => {
    shell = installFakeShell();
    const fake = shell;
    fake.answer(COMMANDS.importToolchainStatus, () => FOUND);
    const converted = 'One colour written as oklch(), oklab(), lch(), lab() or color() was converted to hex.';
    fake.answer(COMMANDS.importExtractStart, () => ({
      ...COMPLETED,
      result: {
        ...COMPLETED.result,
        raw: { huge: 'x'.repeat(RAW_SHOWN_LIMIT) },
        provenance: {
          url: 'http://127.0.0.1:8123/brand/home',
          requestedUrl: 'http://127.0.0.1:8123/start',
          dembrandtVersion: '0.18.0',
          finishedAt: '2026-12-14T09:30:00.000Z',
          notes: [converted, 7],
        },
      },
    }));
    const user = userEvent.setup();
    render(<ImportDialog onClose={() => {}} />);
    await user.type(await screen.findByLabelText('Page URL'), 'http://127.0.0.1:8123/start');
    await user.click(screen.getByRole('button', { name: 'Extract brand' }));
    await user.click(screen.getByRole('button', { name: 'Start extraction' }));
    expect(
      await screen.findByText(
        'Extracted from http://127.0.0.1:8123/brand/home with dembrandt 0.18.0 at 2026-12-14T09:30:00.000Z. The browser has been shut down.',
      ),
    ).toBeTruthy();
    expect(
      screen.getByText(
        "The address you typed, http://127.0.0.1:8123/start, redirected there, so the tokens are that page's.",
      ),
    ).toBeTruthy();
    expect(screen.getByText(converted)).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Show raw extraction' }));
    expect(document.querySelector('.import-raw')!.textContent).toMatch(/only the first 200,000 are shown\.$/);
  });

  it('extracts with progress, maps, refuses the hostile colour and applies the ticked tokens', async () => {
    shell = installFakeShell();
    const fake = shell;
    fake.answer(COMMANDS.importToolchainStatus, () => FOUND);
    fake.answer(COMMANDS.importExtractStart, (args) => {
      const jobId = (args.request as { jobId: string }).jobId;
      fake.emit(`import-progress-${jobId}`, {
        type: 'progress',
        message: 'Starting the browser',
        at: '2026-12-14T09:30:00Z',
      });
      return COMPLETED;
    });
    const user = userEvent.setup();
    render(<ImportDialog onClose={() => {}} />);
    await user.type(await screen.findByLabelText('Page URL'), ' http://127.0.0.1:8123/ ');
    await user.click(screen.getByRole('button', { name: 'Extract brand' }));
    expect(
      screen.getByText(
        'This will fetch http://127.0.0.1:8123/ with dembrandt 0.18.0, and a headless browser will be launched to render the page. Nothing is written until you map and apply.',
      ),
    ).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Start extraction' }));
    expect(
      await screen.findByText(
        'Extracted from http://127.0.0.1:8123/ with dembrandt 0.18.0 at 2026-12-14T09:30:00.000Z. The browser has been shut down.',
      ),
    ).toBeTruthy();
    expect(screen.getByText('2 colours')).toBeTruthy();
    expect(
      (fake.invocations.find((call) => call.name === COMMANDS.importExtractStart)?.args.request as { url: string }).url,
    ).toBe('http://127.0.0.1:8123/');
    await user.click(screen.getByRole('button', { name: 'Map tokens to theme' }));
    const mapping = screen.getByRole('region', { name: 'Map tokens to theme' });
    expect(within(mapping).getByText(/is not a colour this app takes/)).toBeTruthy();
    expect(
      (within(mapping).getByLabelText('Include #17bebb</style><script>alert(1)</script>') as HTMLInputElement).disabled,
    ).toBe(true);
    // The most used colour that can be a token is ticked.
    expect((within(mapping).getByLabelText('Include #e4572e') as HTMLInputElement).checked).toBe(true);
    expect(within(mapping).getByText('AA on white')).toBeTruthy();
    await user.click(within(mapping).getByLabelText('Include Brandface'));
    await user.click(within(mapping).getByRole('button', { name: 'Preview on current page' }));
    const frame = within(mapping).getByTitle('Candidate theme preview') as HTMLIFrameElement;
    expect(frame.getAttribute('sandbox')).toBe('allow-scripts');
    expect(frame.getAttribute('srcdoc')).toContain('--mx-color-color-e4572e: #e4572e;');
    expect(frame.getAttribute('srcdoc')).not.toContain('alert(1)');
    await user.click(within(mapping).getByRole('button', { name: 'Apply ticked tokens' }));
    expect(await screen.findByText('2 tokens applied.')).toBeTruthy();
    expect(s().site.tokens.map((token) => [token.id, token.value])).toEqual([
      ['color-color-e4572e', '#e4572e'],
      ['font-brandface', 'Brandface'],
    ]);
  });

  it('says so when there was nothing to cancel, and shows a refused start as a sentence', async () => {
    shell = installFakeShell();
    const fake = shell;
    fake.answer(COMMANDS.importToolchainStatus, () => FOUND);
    let finish: (value: unknown) => void = () => {};
    fake.answer(COMMANDS.importExtractStart, () => new Promise((resolve) => (finish = resolve)));
    fake.answer(COMMANDS.importExtractCancel, () => false);
    const user = userEvent.setup();
    render(<ImportDialog onClose={() => {}} />);
    await user.type(await screen.findByLabelText('Page URL'), 'https://example.com/');
    await user.click(screen.getByRole('button', { name: 'Extract brand' }));
    await user.click(screen.getByRole('button', { name: 'Start extraction' }));
    expect(screen.getByText('Extracting the brand from the page…')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Cancel' }));
    expect(await screen.findByText('No extraction was running, so there was nothing to cancel.')).toBeTruthy();
    await act(async () => finish({ status: 'timeout', error: { code: 'timeout', message: 'x' } }));
    expect(await screen.findByText(/The extraction ran out of time and was stopped/)).toBeTruthy();
    fake.refuse(
      COMMANDS.importExtractStart,
      'An extraction is already running. Wait for it to finish or cancel it before starting another.',
    );
    await user.click(screen.getByRole('button', { name: 'Try again' }));
    await user.click(screen.getByRole('button', { name: 'Extract brand' }));
    await user.click(screen.getByRole('button', { name: 'Start extraction' }));
    expect(await screen.findByText(/already running/)).toBeTruthy();
    expect(screen.queryByText('Extracting the brand from the page…')).toBeNull();
  });
});

describe('a job left running', () => {
  it('is cancelled when the dialog closes over it, and a start refused for a running job offers its Cancel', async () => {
    shell = installFakeShell();
    const fake = shell;
    fake.answer(COMMANDS.importToolchainStatus, () => FOUND);
    fake.answer(COMMANDS.importExtractStart, () => new Promise(() => {}));
    fake.answer(COMMANDS.importExtractCancel, () => true);
    const user = userEvent.setup();
    let open = true;
    const view = render(<ImportDialog onClose={() => (open = false)} />);
    await user.type(await screen.findByLabelText('Page URL'), 'https://example.com/');
    await user.click(screen.getByRole('button', { name: 'Extract brand' }));
    await user.click(screen.getByRole('button', { name: 'Start extraction' }));
    expect(screen.getByText('Extracting the brand from the page…')).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Close' }));
    await user.click(screen.getByRole('button', { name: 'Discard the draft' }));
    expect(open).toBe(false);
    view.unmount();
    const cancels = () => fake.invocations.filter((each) => each.name === COMMANDS.importExtractCancel).length;
    await waitFor(() => expect(cancels()).toBe(1));

    // A job the host still runs (its cancel did not land): the refusal to start another offers the Cancel.
    fake.refuse(COMMANDS.importExtractStart, BUSY_SENTENCE);
    render(<ImportDialog onClose={() => {}} />);
    await user.type(await screen.findByLabelText('Page URL'), 'https://example.com/');
    await user.click(screen.getByRole('button', { name: 'Extract brand' }));
    await user.click(screen.getByRole('button', { name: 'Start extraction' }));
    expect(await screen.findByText(BUSY_SENTENCE)).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Cancel the running extraction' }));
    await waitFor(() => expect(cancels()).toBe(2));
    expect(await screen.findByText(/The extraction was cancelled/)).toBeTruthy();
    expect(screen.queryByText(BUSY_SENTENCE)).toBeNull();
  });
});

describe('the dialog', () => {
  it('closes at once without a draft, and asks first with one', async () => {
    const onClose = vi.fn();
    const user = userEvent.setup();
    render(<ImportDialog onClose={onClose} />);
    await user.click(screen.getByRole('tab', { name: 'Paste code' }));
    expect(document.activeElement?.textContent).toBe('Paste code');
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(onClose).toHaveBeenCalledTimes(1);

    cleanup();
    render(<ImportDialog onClose={onClose} />);
    fireEvent.keyDown(screen.getByRole('tab', { name: 'Extract brand from a URL' }), { key: 'End' });
    await user.type(await screen.findByLabelText('HTML to import'), '<p>x</p>');
    fireEvent.keyDown(document, { key: 'Escape' });
    expect(screen.getByText(CLOSE_QUESTION)).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Keep editing' }));
    expect(onClose).toHaveBeenCalledTimes(1);
    await user.click(screen.getByRole('button', { name: 'Close' }));
    await user.click(screen.getByRole('button', { name: 'Discard the draft' }));
    expect(onClose).toHaveBeenCalledTimes(2);
  });
});

describe('the paste route', () => {
  it('previews, imports into a new page as one undo step, and lists what it left out', async () => {
    const user = userEvent.setup();
    render(<PasteRoute onDraftChange={() => {}} providerReady={() => false} />);
    fireEvent.change(screen.getByLabelText('HTML to import'), {
      target: { value: '<section><h1>Brand</h1><p>Made well.</p></section><script>globalThis.__pasted = 1</script>' },
    });
    await user.click(screen.getByRole('button', { name: 'Preview adoption' }));
    expect(screen.getByText('Add: Brand (text) is new.')).toBeTruthy();
    expect(screen.getByText(/^<script> — The IR has no script element; its code was left out/)).toBeTruthy();
    expect(screen.getByText(/^No model is configured/)).toBeTruthy();
    await user.click(screen.getByLabelText('Into a new page'));
    await user.type(screen.getByLabelText('New page name'), 'From paste');
    await user.click(screen.getByRole('button', { name: 'Import into new page' }));
    expect(screen.getByText('Imported into a new page.')).toBeTruthy();
    const page = s().site.pages.find((meta) => meta.name === 'From paste');
    expect(s().activePageId).toBe(page?.id);
    expect([...s().tree.elements.values()].map((element) => element.type).sort()).toEqual([
      'div',
      'section',
      'text',
      'text',
    ]);
    expect(s().past.at(-1)).toBeTruthy();
    act(() => s().undo());
    expect([...s().tree.elements.values()].map((element) => element.type)).toEqual(['div']);
    expect((globalThis as Record<string, unknown>).__pasted).toBeUndefined();
  });

  it('holds a paste too long to lay out in the field, previews it, and lets the field replace it', async () => {
    const user = userEvent.setup();
    render(<PasteRoute onDraftChange={() => {}} providerReady={() => false} />);
    const field = screen.getByLabelText('HTML to import') as HTMLTextAreaElement;
    const block = '<section><h2>Block</h2><p>Words in a paragraph.</p></section>\n';
    const big = block.repeat(Math.ceil((FIELD_SHOWN_LIMIT + 1) / block.length));
    const paste = (text: string) =>
      fireEvent.paste(field, { clipboardData: { getData: (kind: string) => (kind === 'text/plain' ? text : '') } });
    paste(big);
    expect(field.value).toBe('');
    expect(screen.getByText(heldPasteSentence(big))).toBeTruthy();
    expect(heldPasteSentence(big)).toMatch(/^A paste of [\d,]+ characters \([\d,]+ lines\) is held\./);
    await user.click(screen.getByRole('button', { name: 'Preview adoption' }));
    expect(screen.getByRole('region', { name: 'Adoption preview' })).toBeTruthy();
    // Beyond the limit the paste is refused with its sentence and the held one stays.
    paste('y'.repeat(ADOPT_MARKUP_LIMIT + 1));
    expect(screen.getByRole('alert').textContent).toMatch(/more than the 4 million one adoption reads/);
    expect(screen.getByText(heldPasteSentence(big))).toBeTruthy();
    await user.click(screen.getByRole('button', { name: 'Clear the paste' }));
    expect(screen.queryByText(/is held\./)).toBeNull();
    // What lands in the field replaces a held paste.
    paste(big);
    fireEvent.change(field, { target: { value: '<p>x</p>' } });
    expect(screen.queryByText(/is held\./)).toBeNull();
    expect(field.value).toBe('<p>x</p>');
    fireEvent.change(field, { target: { value: '' } });
    expect((screen.getByRole('button', { name: 'Preview adoption' }) as HTMLButtonElement).disabled).toBe(true);
  });

  it('shows the reason of a reconstruction call that failed, and is free to propose again', async () => {
    const user = userEvent.setup();
    const requestPlan = vi
      .fn()
      .mockRejectedValueOnce(new Error('The provider answered 500.'))
      .mockResolvedValueOnce({
        plan: { valid: [], rejected: [{ index: 0, snippetId: '', reason: 'Entry has no snippet id.' }] },
        refused: '',
      });
    render(<PasteRoute onDraftChange={() => {}} providerReady={() => true} requestPlan={requestPlan} />);
    fireEvent.change(screen.getByLabelText('HTML to import'), { target: { value: '<p>a</p>' } });
    await user.click(screen.getByRole('button', { name: 'Preview adoption' }));
    await user.click(screen.getByRole('button', { name: 'Propose reconstruction from library' }));
    expect(
      await screen.findByText('The reconstruction could not be requested: The provider answered 500.'),
    ).toBeTruthy();
    const again = screen.getByRole('button', { name: 'Propose reconstruction from library' }) as HTMLButtonElement;
    expect(again.disabled).toBe(false);
    await user.click(again);
    expect(await screen.findByText('The model proposed nothing placeable.')).toBeTruthy();
    expect(screen.getByText('(no id) — Entry has no snippet id.')).toBeTruthy();
  });
});

describe('the adoption dialog', () => {
  it('adopts markup the model holds as one undo step, after the version hook', async () => {
    const user = userEvent.setup();
    const order: string[] = [];
    const before = s().tree;
    render(
      <AdoptionDialog
        markup="<p>Hi</p>"
        onBeforeApply={async () => {
          order.push('hook');
        }}
        onApplied={() => order.push('applied')}
        onClose={() => order.push('closed')}
      />,
    );
    // The page's one text keeps its id: the adoption changes it rather than replacing it.
    expect(screen.getByText('Change: Hi changed structure, styling, parameters or content.')).toBeTruthy();
    expect(screen.getAllByRole('listitem')).toHaveLength(1);
    await user.click(screen.getByRole('button', { name: 'Adopt' }));
    await waitFor(() => expect(order).toEqual(['hook', 'applied', 'closed']));
    expect(s().tree.elements.get('D-1-T-1')?.props).toEqual({ content: 'Hi' });
    expect(s().tree.retired).toEqual([]);
    act(() => s().undo());
    expect(s().tree).toEqual(before);
  });

  it('keeps Adopt off when anything was not adopted, and shows a failed hook', async () => {
    const user = userEvent.setup();
    const { unmount } = render(<AdoptionDialog markup="<p>a <b>b</b></p>" onClose={() => {}} />);
    expect(
      screen.getByText('The IR cannot represent the markup below. It is listed here rather than dropped quietly.'),
    ).toBeTruthy();
    expect((screen.getByRole('button', { name: 'Adopt' }) as HTMLButtonElement).disabled).toBe(true);
    unmount();
    const before = s().tree;
    render(
      <AdoptionDialog
        markup="<p>a</p>"
        onBeforeApply={() => Promise.reject(new Error('the version could not be saved'))}
        onClose={() => {}}
      />,
    );
    await user.click(screen.getByRole('button', { name: 'Adopt' }));
    expect(await screen.findByText('The adoption could not be applied: the version could not be saved')).toBeTruthy();
    expect(s().tree).toBe(before);
    cleanup();
    render(<AdoptionDialog markup="   " onClose={() => {}} />);
    expect(screen.getByText('There is no markup to adopt.')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Close' })).toBeTruthy();
  });
});
