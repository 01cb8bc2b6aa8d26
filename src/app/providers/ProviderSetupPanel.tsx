// Where the user chooses the model endpoint, stores or forgets its key, proves that the endpoint and the
// model answer, opts the background reviewer in, and watches the project's spend. The panel holds no copy of
// the settings: every render reads them and every change merges one field into a fresh read, so spend a
// running call books while the panel is open is never rolled back. A key passes through one password field
// on its way to the host and the field is emptied once the store succeeds.

import { useEffect, useReducer, useState } from 'react';

import { hasApplicationShell, openInBrowser } from '../../ipc/client';
import { failureText } from '../../ipc/errors';
import { invokeLlmDeleteKey, invokeLlmKeyStatus, invokeLlmListModels, invokeLlmSaveKey } from '../../ipc/llm';
import {
  effectiveValues,
  getAdapter,
  getPreset,
  keyAccountOf,
  listPresets,
  LOCAL_GUIDE_NOTE,
  LOCAL_GUIDES,
  type Preset,
} from '../../providers/providers';
import {
  type Compatibility,
  isCompatibility,
  MAX_OUTPUT_TOKENS_LIMIT,
  type ProviderConfig,
  readProviderSettings,
  subscribeProviderSettings,
  updateProviderSettings,
} from '../../providers/settings';
import { CostSummary } from './CostSummary';
import './providers.css';

export const NO_SHELL_NOTE =
  'No desktop backend is running, so no provider can be reached from here. Canvas, library and export all work ' +
  'without one. Keys can only be stored by the desktop application.';
export const NOTHING_BUNDLED_NOTE =
  'No model is bundled with this app. Point at a model on your own machine, or at any endpoint that speaks the ' +
  'OpenAI or Anthropic wire. Nothing here is required: everything else in the app works with no provider configured.';
export const REVIEW_OFF_NOTE = 'Off until you opt in. The background reviewer stays silent without it.';
export const EMPTY_KEY_MESSAGE = 'Paste the key first: an empty key stores nothing.';
export const KEY_WITH_SPACE_MESSAGE =
  'That key holds a space or a line break, which no provider key has. Paste the key alone and store it again.';
export const KEY_STORED_MESSAGE = 'Stored in the OS keychain. This app never shows it again.';
export const KEY_FORGOTTEN_MESSAGE = 'Forgotten: the keychain no longer holds a key for this provider.';
export const MISSING_KEY_ALERT =
  'This provider is selected but no key is stored for it, so every call to it will fail until one is stored.';
export const MODEL_OUTPUT_REFUSED =
  'Model output takes a whole number of tokens from 1 to 4,294,967,295, so that value was not stored.';

function patchConfig(id: Compatibility, patch: Partial<ProviderConfig>): void {
  updateProviderSettings((settings) => ({
    ...settings,
    configs: { ...settings.configs, [id]: { ...settings.configs[id], ...patch } },
  }));
}

/** A number field's text as a stored size: a finite number above 0, anything else null. */
function positiveOrNull(text: string): number | null {
  const value = Number(text);
  return text.trim() !== '' && Number.isFinite(value) && value > 0 ? value : null;
}

/** Model names offered at most: a list of thousands would hold the window while it is laid out. */
export const MODEL_SUGGESTION_LIMIT = 500;

/** The names offered under Model: all of a short list; of a long one, those holding the typed text, up to the limit. */
export function offeredModels(names: readonly string[], typed: string): string[] {
  const needle = names.length > MODEL_SUGGESTION_LIMIT ? typed.trim().toLowerCase() : '';
  const out: string[] = [];
  const seen = new Set<string>();
  for (const name of names) {
    if (out.length >= MODEL_SUGGESTION_LIMIT) break;
    if (seen.has(name) || (needle !== '' && !name.toLowerCase().includes(needle))) continue;
    seen.add(name);
    out.push(name);
  }
  return out;
}

export function ProviderSetupPanel({ projectId }: { projectId: string }) {
  const [, bump] = useReducer((n: number) => n + 1, 0);
  const [keyStatus, setKeyStatus] = useState<Record<string, boolean>>({});
  const [shown, setShown] = useState<Compatibility>(() => readProviderSettings().selected ?? 'openai');

  useEffect(() => {
    let open = true;
    invokeLlmKeyStatus()
      .then((status) => open && setKeyStatus(status))
      .catch(() => open && setKeyStatus({}));
    const unsubscribe = subscribeProviderSettings(bump);
    return () => {
      open = false;
      unsubscribe();
    };
  }, []);

  const reloadKeys = () =>
    invokeLlmKeyStatus()
      .then(setKeyStatus)
      .catch(() => setKeyStatus({}));
  const settings = readProviderSettings();
  const shell = hasApplicationShell();

  return (
    <section className="provider-setup" aria-label="Provider setup">
      <h2>Model providers</h2>
      {!shell && <p className="provider-note">{NO_SHELL_NOTE}</p>}
      <p className="provider-note">{NOTHING_BUNDLED_NOTE}</p>
      {settings.notice !== undefined && (
        <p className="provider-alert" role="status">
          {settings.notice}{' '}
          <button type="button" onClick={() => updateProviderSettings(({ notice: _done, ...rest }) => rest)}>
            Dismiss
          </button>
        </p>
      )}
      <label className="provider-check">
        <input
          type="checkbox"
          checked={settings.reviewAssistEnabled}
          onChange={(event) => {
            const on = event.target.checked;
            updateProviderSettings((s) => ({ ...s, reviewAssistEnabled: on }));
          }}
        />
        Let model-assisted review ask the selected provider
      </label>
      {!settings.reviewAssistEnabled && <p className="provider-note">{REVIEW_OFF_NOTE}</p>}
      <ProviderCard
        key={shown}
        preset={getPreset(shown) ?? listPresets()[1]}
        onShow={setShown}
        keyHeld={keyStatus[keyAccountOf(getPreset(shown) ?? listPresets()[1])] === true}
        selected={settings.selected === shown}
        config={settings.configs[shown] ?? {}}
        shell={shell}
        reloadKeys={reloadKeys}
      />
      <section className="provider-guides" aria-label="Running a model locally">
        <h3>Running a model locally</h3>
        <p className="provider-note">{LOCAL_GUIDE_NOTE}</p>
        <p>
          {LOCAL_GUIDES.map((guide) => (
            <a
              key={guide.label}
              href={guide.href}
              target="_blank"
              rel="noreferrer"
              onClick={(event) => {
                if (!shell) return;
                event.preventDefault();
                void openInBrowser(guide.href).catch(() => {});
              }}
            >
              {guide.label}
            </a>
          ))}
        </p>
      </section>
      <CostSummary projectId={projectId} settings={settings} />
    </section>
  );
}

interface CardProps {
  preset: Preset;
  onShow: (id: Compatibility) => void;
  keyHeld: boolean;
  selected: boolean;
  config: ProviderConfig;
  shell: boolean;
  reloadKeys: () => Promise<void>;
}

function ProviderCard({ preset, onShow, keyHeld, selected, config, shell, reloadKeys }: CardProps) {
  const [typedKey, setTypedKey] = useState('');
  const [saving, setSaving] = useState(false);
  const [keyMessage, setKeyMessage] = useState<string | null>(null);
  const [testing, setTesting] = useState(false);
  const [testMessage, setTestMessage] = useState<string | null>(null);
  const [suggestions, setSuggestions] = useState<string[]>([]);
  const [outputMessage, setOutputMessage] = useState<string | null>(null);
  const effective = effectiveValues(preset, config);
  const listId = `provider-models-${preset.id}`;

  const storeKey = async () => {
    const key = typedKey.trim();
    if (key === '') {
      setKeyMessage(EMPTY_KEY_MESSAGE);
      return;
    }
    if (/\s/.test(key)) {
      setKeyMessage(KEY_WITH_SPACE_MESSAGE);
      return;
    }
    setSaving(true);
    try {
      await invokeLlmSaveKey(keyAccountOf(preset), key);
      setTypedKey('');
      setKeyMessage(KEY_STORED_MESSAGE);
      await reloadKeys();
    } catch (reason) {
      setKeyMessage(failureText(reason));
    } finally {
      setSaving(false);
    }
  };

  const forgetKey = async () => {
    try {
      await invokeLlmDeleteKey(keyAccountOf(preset));
      setKeyMessage(KEY_FORGOTTEN_MESSAGE);
      await reloadKeys();
    } catch (reason) {
      setKeyMessage(failureText(reason));
    }
  };

  const test = async () => {
    setTesting(true);
    setTestMessage(null);
    try {
      const stored = readProviderSettings().configs[preset.id] ?? {};
      const baseUrl =
        stored.baseUrl !== undefined && stored.baseUrl.trim() !== '' ? stored.baseUrl.trim() : preset.defaultBaseUrl;
      const names = await invokeLlmListModels(preset.kind, baseUrl, keyAccountOf(preset));
      setSuggestions(names);
      let sentence =
        names.length === 0
          ? 'The endpoint answered but named no models, so type the model name yourself.'
          : names.length > MODEL_SUGGESTION_LIMIT
            ? `The endpoint serves ${names.length.toLocaleString('en')} models; Model offers the first ${MODEL_SUGGESTION_LIMIT} that hold what you type.`
            : `The endpoint serves ${names.length} model${names.length === 1 ? '' : 's'}, now offered under Model.`;
      if (stored.model !== undefined && stored.model.trim() !== '') {
        const adapter = getAdapter(preset.id);
        if (adapter === null) {
          setTestMessage('That compatibility is unknown to this build; pick one of the three and test again.');
          return;
        }
        const answer = await adapter.complete({
          messages: [{ role: 'user', content: 'Reply with the single word: ok' }],
          maxTokens: 1,
        });
        const reply = answer.text.trim();
        sentence +=
          reply === ''
            ? ' The model answered the test call with an empty reply, so the key was accepted but the model said nothing.'
            : ` The model answered the test call: ${reply.slice(0, 60)}`;
      }
      setTestMessage(sentence);
    } catch (reason) {
      setTestMessage(failureText(reason));
    } finally {
      setTesting(false);
    }
  };

  const placeholder = keyHeld
    ? 'A key is stored (hidden)'
    : preset.needsKey
      ? 'Paste key here'
      : 'Usually empty for a local server';

  return (
    <section className="provider-card" aria-label={preset.label}>
      <header className="provider-card-header">
        <h3>Provider setup</h3>
        {selected && <span className="provider-badge">Selected</span>}
      </header>
      <label className="provider-field">
        <span>Compatibility</span>
        <select
          value={preset.id}
          onChange={(event) => {
            if (isCompatibility(event.target.value)) onShow(event.target.value);
          }}
        >
          {listPresets().map((p) => (
            <option key={p.id} value={p.id}>
              {p.label}
            </option>
          ))}
        </select>
      </label>
      <label className="provider-field">
        <span>Base URL</span>
        <input
          type="text"
          spellCheck={false}
          value={config.baseUrl ?? ''}
          placeholder={preset.defaultBaseUrl}
          onChange={(event) => patchConfig(preset.id, { baseUrl: event.target.value })}
        />
      </label>
      <div className="provider-field">
        <label htmlFor={`provider-key-${preset.id}`}>API key</label>
        <div className="provider-row">
          <input
            id={`provider-key-${preset.id}`}
            type="password"
            autoComplete="off"
            spellCheck={false}
            disabled={!shell || saving}
            value={typedKey}
            placeholder={placeholder}
            onChange={(event) => setTypedKey(event.target.value)}
          />
          <button type="button" disabled={!shell || saving} onClick={() => void storeKey()}>
            Store key
          </button>
          {keyHeld && (
            <button type="button" onClick={() => void forgetKey()}>
              Forget key
            </button>
          )}
        </div>
      </div>
      <div className="provider-field">
        <button type="button" disabled={!shell || testing} onClick={() => void test()}>
          {testing ? 'Testing…' : 'Test connection'}
        </button>
        {testMessage !== null && (
          <p className="provider-message" role="status">
            {testMessage}
          </p>
        )}
      </div>
      <label className="provider-field">
        <span>Model</span>
        <input
          type="text"
          spellCheck={false}
          list={listId}
          value={config.model ?? ''}
          placeholder="Type a model name, or test first and pick one"
          onChange={(event) => patchConfig(preset.id, { model: event.target.value })}
        />
        <datalist id={listId}>
          {offeredModels(suggestions, config.model ?? '').map((name) => (
            <option key={name} value={name} />
          ))}
        </datalist>
      </label>
      <details className="provider-advanced">
        <summary>Advanced settings</summary>
        {(
          [
            ['Streaming answers', 'streaming', effective.capabilities.streaming],
            ['Native tool calls', 'nativeToolCalls', effective.capabilities.toolCalls],
            ['System instructions', 'systemInstructions', effective.capabilities.systemRole],
          ] as const
        ).map(([label, member, on]) => (
          <label key={member} className="provider-check">
            <input
              type="checkbox"
              checked={on}
              onChange={(event) => patchConfig(preset.id, { [member]: event.target.checked })}
            />
            {label}
          </label>
        ))}
        <label className="provider-field">
          <span>Context window</span>
          <input
            type="number"
            min={1}
            placeholder="Leave empty if unsure"
            value={config.maxContextTokens ?? ''}
            onChange={(event) => patchConfig(preset.id, { maxContextTokens: positiveOrNull(event.target.value) })}
          />
        </label>
        <label className="provider-field">
          <span>Model output</span>
          <input
            type="number"
            min={1}
            max={MAX_OUTPUT_TOKENS_LIMIT}
            step={1}
            placeholder="Leave empty if unsure"
            value={config.maxOutputTokens ?? ''}
            onChange={(event) => {
              const value = positiveOrNull(event.target.value);
              // The host reads the answer length as an unsigned 32-bit count and refuses every call otherwise.
              if (value !== null && (!Number.isInteger(value) || value > MAX_OUTPUT_TOKENS_LIMIT)) {
                setOutputMessage(MODEL_OUTPUT_REFUSED);
                return;
              }
              setOutputMessage(null);
              patchConfig(preset.id, { maxOutputTokens: value });
            }}
          />
        </label>
        {outputMessage !== null && (
          <p className="provider-message" role="alert">
            {outputMessage}
          </p>
        )}
        <p className="provider-note">
          {`With the window empty, compaction assumes about ${preset.capabilities.maxContext.toLocaleString('en-US')} tokens. ` +
            'A named window also raises the context budget of a chat turn to a quarter of it.'}
        </p>
      </details>
      {preset.note !== null && <p className="provider-note">{preset.note}</p>}
      {selected && preset.needsKey && !keyHeld && (
        <p className="provider-alert" role="alert">
          {MISSING_KEY_ALERT}
        </p>
      )}
      <button
        type="button"
        className="provider-use"
        disabled={selected}
        onClick={() => updateProviderSettings((s) => ({ ...s, selected: preset.id }))}
      >
        {selected ? 'Selected' : 'Use this provider'}
      </button>
      {keyMessage !== null && (
        <p className="provider-message" role="status">
          {keyMessage}
        </p>
      )}
    </section>
  );
}
