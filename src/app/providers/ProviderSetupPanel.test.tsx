import { act, cleanup, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { installFakeShell, type FakeShell } from '../../ipc/fakeShell';
import { COMMANDS } from '../../ipc/types';
import { contextBudgetTokens } from '../../providers/providers';
import { recordUsage } from '../../providers/usage';
import {
  defaultProviderSettings,
  PROVIDER_SETTINGS_KEY,
  readProviderSettings,
  writeProviderSettings,
} from '../../providers/settings';
import {
  EMPTY_KEY_MESSAGE,
  KEY_STORED_MESSAGE,
  KEY_WITH_SPACE_MESSAGE,
  MISSING_KEY_ALERT,
  MODEL_OUTPUT_REFUSED,
  MODEL_SUGGESTION_LIMIT,
  NO_SHELL_NOTE,
  ProviderSetupPanel,
} from './ProviderSetupPanel';
import { NOTHING_SPENT_NOTE } from './CostSummary';

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

let shell: FakeShell;
let keys: Record<string, boolean>;

beforeEach(() => {
  globalThis.IS_REACT_ACT_ENVIRONMENT = true;
  localStorage.clear();
  keys = { openai_compatible: false, anthropic: false };
  shell = installFakeShell();
  shell.answer(COMMANDS.llmKeyStatus, () => keys);
});
afterEach(() => {
  cleanup();
  shell.uninstall();
  localStorage.clear();
});

const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;

describe('the provider setup panel', () => {
  it('shows the OpenAI-compatible setup first, unselected, and stores each keystroke', async () => {
    render(<ProviderSetupPanel projectId="p" />);
    expect((screen.getByLabelText('Compatibility') as HTMLSelectElement).value).toBe('openai');
    expect(screen.queryByText('Selected', { selector: '.provider-badge' })).toBeNull();
    expect(screen.getByText(NOTHING_SPENT_NOTE)).toBeTruthy();
    fireEvent.change(field('Base URL'), { target: { value: 'https://llm.example.com' } });
    expect(readProviderSettings().configs.openai).toEqual({ baseUrl: 'https://llm.example.com' });
    expect(field('Base URL').value).toBe('https://llm.example.com');
    expect(field('Base URL').placeholder).toBe('https://api.openai.com');
  });

  it('refuses an empty key or one with a space, stores a good one and never shows it again', async () => {
    shell.answer(COMMANDS.llmSaveKey, () => {
      keys.openai_compatible = true;
      return null;
    });
    render(<ProviderSetupPanel projectId="p" />);
    await waitFor(() => expect(shell.invocations.some((c) => c.name === COMMANDS.llmKeyStatus)).toBe(true));
    const key = screen.getByLabelText('API key') as HTMLInputElement;
    expect(key.type).toBe('password');
    expect(key.autocomplete).toBe('off');

    fireEvent.change(key, { target: { value: '   ' } });
    fireEvent.click(screen.getByText('Store key'));
    expect(screen.getByText(EMPTY_KEY_MESSAGE)).toBeTruthy();
    // A single-line field drops line breaks itself; a space or a tab inside reaches the check.
    for (const typed of ['Bearer sk-two', 'sk-one\tsk-two']) {
      fireEvent.change(key, { target: { value: typed } });
      fireEvent.click(screen.getByText('Store key'));
      expect(screen.getByText(KEY_WITH_SPACE_MESSAGE)).toBeTruthy();
    }
    expect(shell.invocations.filter((c) => c.name === COMMANDS.llmSaveKey)).toEqual([]);

    fireEvent.change(key, { target: { value: '  sk-secret-123  ' } });
    fireEvent.click(screen.getByText('Store key'));
    await screen.findByText(KEY_STORED_MESSAGE);
    expect(shell.invocations.filter((c) => c.name === COMMANDS.llmSaveKey)).toEqual([
      { name: COMMANDS.llmSaveKey, args: { providerId: 'openai_compatible', key: 'sk-secret-123' } },
    ]);
    await waitFor(() => expect(key.placeholder).toBe('A key is stored (hidden)'));
    expect(key.value).toBe('');
    expect(screen.getByText('Forget key')).toBeTruthy();
    expect(document.body.innerHTML).not.toContain('sk-secret');
    expect(JSON.stringify({ ...localStorage })).not.toContain('sk-secret');
  });

  it('keeps the local setup’s key under its own account: stored, shown held, forgotten and tested there', async () => {
    shell.answer(COMMANDS.llmSaveKey, () => {
      keys.local = true;
      return null;
    });
    shell.answer(COMMANDS.llmDeleteKey, () => null);
    shell.answer(COMMANDS.llmListModels, () => ['qwen']);
    render(<ProviderSetupPanel projectId="p" />);
    fireEvent.change(screen.getByLabelText('Compatibility'), { target: { value: 'local' } });
    const key = screen.getByLabelText('API key') as HTMLInputElement;
    fireEvent.change(key, { target: { value: 'local-key-1' } });
    fireEvent.click(screen.getByText('Store key'));
    await screen.findByText(KEY_STORED_MESSAGE);
    await waitFor(() => expect(key.placeholder).toBe('A key is stored (hidden)'));
    fireEvent.click(screen.getByText('Test connection'));
    await screen.findByText(/The endpoint serves 1 model,/);
    fireEvent.click(screen.getByText('Forget key'));
    await waitFor(() => expect(shell.invocations.some((c) => c.name === COMMANDS.llmDeleteKey)).toBe(true));
    const sent = shell.invocations
      .filter((c) => c.name !== COMMANDS.llmKeyStatus)
      .map((c) => [c.name, c.args.providerId]);
    expect(sent).toEqual([
      [COMMANDS.llmSaveKey, 'local'],
      [COMMANDS.llmListModels, 'local'],
      [COMMANDS.llmDeleteKey, 'local'],
    ]);
    // The OpenAI-compatible setup's own key is a different one: not held.
    fireEvent.change(screen.getByLabelText('Compatibility'), { target: { value: 'openai' } });
    expect((screen.getByLabelText('API key') as HTMLInputElement).placeholder).toBe('Paste key here');
  });

  it('alerts about a missing key only for a selected setup that needs one', async () => {
    writeProviderSettings({ ...defaultProviderSettings(), selected: 'openai' });
    const view = render(<ProviderSetupPanel projectId="p" />);
    expect(screen.getByText(MISSING_KEY_ALERT)).toBeTruthy();
    expect(screen.getByText('Selected', { selector: 'button' })).toBeTruthy();
    fireEvent.change(screen.getByLabelText('Compatibility'), { target: { value: 'local' } });
    fireEvent.click(screen.getByText('Use this provider'));
    expect(readProviderSettings().selected).toBe('local');
    expect(screen.queryByText(MISSING_KEY_ALERT)).toBeNull();
    view.unmount();
  });

  it('tests the connection: the model count, then the one-token call, booking nothing', async () => {
    writeProviderSettings({ ...defaultProviderSettings(), configs: { openai: { model: 'gpt-4o' } } });
    shell.answer(COMMANDS.llmListModels, () => ['a', 'b', 'gpt-4o']);
    shell.answer(COMMANDS.llmComplete, () => ({
      text: ' ok \n',
      inputTokens: 12,
      outputTokens: 1,
      toolCalls: [],
      stopReason: 'length',
    }));
    render(<ProviderSetupPanel projectId="p" />);
    fireEvent.click(screen.getByText('Test connection'));
    await screen.findByText(
      'The endpoint serves 3 models, now offered under Model. The model answered the test call: ok',
    );
    const call = shell.invocations.find((c) => c.name === COMMANDS.llmComplete);
    expect(call?.args.request).toMatchObject({
      model: 'gpt-4o',
      maxTokens: 1,
      messages: [{ role: 'user', content: 'Reply with the single word: ok' }],
    });
    expect(shell.invocations.find((c) => c.name === COMMANDS.llmListModels)?.args).toEqual({
      kind: 'openai_compatible',
      baseUrl: 'https://api.openai.com',
      providerId: 'openai_compatible',
    });
    expect(readProviderSettings().costs).toEqual([]);
    expect([...document.querySelectorAll('datalist option')].map((o) => (o as HTMLOptionElement).value)).toEqual([
      'a',
      'b',
      'gpt-4o',
    ]);
  });

  it('offers at most 500 names of a list of 100,000 models, those holding what is typed', async () => {
    const names = Array.from({ length: 100_000 }, (_, i) => `model-${i}`);
    shell.answer(COMMANDS.llmListModels, () => names);
    render(<ProviderSetupPanel projectId="p" />);
    fireEvent.click(screen.getByText('Test connection'));
    await screen.findByText('The endpoint serves 100,000 models; Model offers the first 500 that hold what you type.');
    const offered = () => [...document.querySelectorAll('datalist option')].map((o) => (o as HTMLOptionElement).value);
    expect(offered()).toHaveLength(MODEL_SUGGESTION_LIMIT);
    fireEvent.change(field('Model'), { target: { value: '9999' } });
    expect(offered()).toEqual(
      [
        'model-9999',
        'model-19999',
        'model-29999',
        'model-39999',
        'model-49999',
        'model-59999',
        'model-69999',
        'model-79999',
        'model-89999',
        'model-99990',
        'model-99991',
        'model-99992',
        'model-99993',
        'model-99994',
        'model-99995',
        'model-99996',
        'model-99997',
        'model-99998',
        'model-99999',
      ].sort((a, b) => names.indexOf(a) - names.indexOf(b)),
    );
  });

  it('shows a failed test as the host sentence', async () => {
    shell.refuse(COMMANDS.llmListModels, 'Could not reach openai_compatible at https://x/v1/models.');
    render(<ProviderSetupPanel projectId="p" />);
    fireEvent.click(screen.getByText('Test connection'));
    await screen.findByText('Could not reach openai_compatible at https://x/v1/models.');
  });

  it('narrows the number fields, refusing an output length the host cannot read', () => {
    writeProviderSettings({ ...defaultProviderSettings(), selected: 'openai' });
    render(<ProviderSetupPanel projectId="p" />);
    for (const text of ['0', '-5', 'abc']) {
      fireEvent.change(field('Context window'), { target: { value: text } });
      expect(readProviderSettings().configs.openai?.maxContextTokens).toBeNull();
    }
    fireEvent.change(field('Context window'), { target: { value: '200000' } });
    expect(readProviderSettings().configs.openai?.maxContextTokens).toBe(200_000);
    expect(contextBudgetTokens()).toBe(32_768);

    fireEvent.change(field('Model output'), { target: { value: '2048' } });
    expect(readProviderSettings().configs.openai?.maxOutputTokens).toBe(2048);
    for (const text of ['100.5', '4294967296']) {
      fireEvent.change(field('Model output'), { target: { value: text } });
      expect(screen.getByText(MODEL_OUTPUT_REFUSED)).toBeTruthy();
      expect(readProviderSettings().configs.openai?.maxOutputTokens).toBe(2048);
    }
    fireEvent.change(field('Model output'), { target: { value: '' } });
    expect(readProviderSettings().configs.openai?.maxOutputTokens).toBeNull();
    expect(screen.queryByText(MODEL_OUTPUT_REFUSED)).toBeNull();
  });

  it('shows spend booked while it is open, and a stored time that is no time as written', async () => {
    render(<ProviderSetupPanel projectId="p" />);
    act(() => {
      recordUsage('p', 'anthropic', 1000, 500, { model: 'Claude-Sonnet-4-5', feature: 'chat', now: () => 'yesterday' });
      recordUsage('other', 'anthropic', 1, 1, { now: () => 'x' });
    });
    expect(screen.getByText('Claude-Sonnet-4-5')).toBeTruthy();
    expect(screen.getByText('1,000')).toBeTruthy();
    expect(screen.getByText('yesterday')).toBeTruthy();
    expect(screen.getAllByText('$0.01')).toHaveLength(1);
    expect(
      screen.getByText(
        'Total for this project: $0.01 (estimated). You spend your own money with your own key; this table is how you watch it.',
      ),
    ).toBeTruthy();
    // Typing into a field merges into a fresh read: the spend survives.
    fireEvent.change(field('Model'), { target: { value: 'm' } });
    expect(readProviderSettings().costs).toHaveLength(2);
  });

  it('says why keys and tests are off without the desktop application, and keeps the settings editable', () => {
    shell.uninstall();
    render(<ProviderSetupPanel projectId="p" />);
    expect(screen.getByText(NO_SHELL_NOTE)).toBeTruthy();
    expect((screen.getByLabelText('API key') as HTMLInputElement).disabled).toBe(true);
    expect((screen.getByText('Store key') as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByText('Test connection') as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(field('Model'), { target: { value: 'x' } });
    expect(JSON.parse(localStorage.getItem(PROVIDER_SETTINGS_KEY) ?? '{}').configs.openai.model).toBe('x');
  });

  it('shows and dismisses what a carried-over setup asks of the user', () => {
    localStorage.setItem(PROVIDER_SETTINGS_KEY, JSON.stringify({ selectedProviderId: 'openrouter', endpoints: {} }));
    render(<ProviderSetupPanel projectId="p" />);
    expect(screen.getByText(/paste that key again/)).toBeTruthy();
    fireEvent.click(screen.getByText('Dismiss'));
    expect(screen.queryByText(/paste that key again/)).toBeNull();
    expect(readProviderSettings().selected).toBe('openai');
  });
});
