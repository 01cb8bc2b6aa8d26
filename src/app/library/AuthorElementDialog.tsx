// The element authoring dialog: one record written by hand, checked by the gate as the user types, rendered in
// isolation on request, and saved into the user's own library the way a capture is.

import { useEffect, useRef, useState, type ReactNode } from 'react';

import { CONSENT_CATEGORIES } from '../../corpus/consent';
import { runGate, type GateResult } from '../../corpus/gate/validationGate';
import { HOOK_TAXONOMY, assemblyWeightFor } from '../../corpus/hooks';
import {
  newParameter,
  type CodeBlocks,
  type ConsentCategory,
  type ParameterType,
  type ParameterV2,
  type SnippetV2,
} from '../../corpus/snippetRecord';
import type { UserSnippetWrite } from '../../store/userSnippets';
import {
  CaptureFrame,
  GateReportList,
  SaveActions,
  SaveStatus,
  splitList,
  useFocusReturn,
  useGateRecheck,
} from '../capture/CaptureDialog';
import { numberOrNull, ParameterDefault } from '../capture/ParameterDefault';
import {
  LINKAGE_ROLES,
  authorBlockers,
  authoredRecord,
  nextParameterName,
  runIsolationRender,
  type AuthorSeed,
  type IsolationOutcome,
} from '../../services/library/authorElement';
import '../capture/capture.css';

export const AUTHOR_GATE_DELAY_MS = 600;
export const PLACEHOLDER_HINT = 'A placeholder written as {{name}} takes the value of the parameter called name.';
const PARAMETER_TYPES: readonly ParameterType[] = [
  'string',
  'textarea',
  'number',
  'range',
  'color',
  'boolean',
  'enum',
  'url',
  'asset',
];
const TABS = ['Markup', 'Style', 'Behaviour', 'Parameters', 'Details'] as const;
type Tab = (typeof TABS)[number];
const CODE_TABS: Partial<Record<Tab, keyof CodeBlocks>> = {
  Markup: 'html_code',
  Style: 'css_code',
  Behaviour: 'javascript_code',
};
const TITLES = {
  new: { label: 'Author a new element', heading: 'New element' },
  copy: { label: 'Duplicate and edit an element', heading: 'Duplicate and edit' },
  edit: { label: 'Edit your element', heading: 'Edit your element' },
} as const;

export interface AuthorElementDialogProps {
  seed: AuthorSeed;
  onCancel: () => void;
  onSave: (record: SnippetV2) => void;
  saveOutcome: UserSnippetWrite | null;
  gateDelayMs?: number;
  runRender?: (record: SnippetV2) => Promise<IsolationOutcome>;
}

function Field({ label, children }: { label: string; children: ReactNode }) {
  return (
    <label className="capture-field">
      <span>{label}</span>
      {children}
    </label>
  );
}

/** A comma-separated list that keeps what is typed while it is being typed. */
function ListField({
  label,
  values,
  onChange,
}: {
  label: string;
  values: string[];
  onChange: (values: string[]) => void;
}) {
  const [text, setText] = useState(values.join(', '));
  return (
    <Field label={label}>
      <input
        type="text"
        value={text}
        onChange={(e) => {
          setText(e.target.value);
          onChange(splitList(e.target.value));
        }}
      />
    </Field>
  );
}

function ParameterRow({
  parameter,
  onChange,
  onRemove,
}: {
  parameter: ParameterV2;
  onChange: (p: ParameterV2) => void;
  onRemove: () => void;
}) {
  const set = (patch: Partial<ParameterV2>) => onChange({ ...parameter, ...patch });
  return (
    <fieldset className="author-parameter" aria-label={`Parameter ${parameter.name}`}>
      <Field label="Name">
        <input type="text" value={parameter.name} onChange={(e) => set({ name: e.target.value })} />
      </Field>
      <Field label="Label">
        <input type="text" value={parameter.label} onChange={(e) => set({ label: e.target.value })} />
      </Field>
      <Field label="Type">
        <select value={parameter.type} onChange={(e) => set({ type: e.target.value as ParameterType })}>
          {PARAMETER_TYPES.map((type) => (
            <option key={type}>{type}</option>
          ))}
        </select>
      </Field>
      <div className="capture-field">
        <span>Default</span>
        <ParameterDefault
          parameter={parameter}
          label="Default"
          emptyIsNull
          onChange={(value) => set({ default: value })}
        />
      </div>
      <Field label="Description">
        <input type="text" value={parameter.description} onChange={(e) => set({ description: e.target.value })} />
      </Field>
      <Field label="Group">
        <input type="text" value={parameter.group} onChange={(e) => set({ group: e.target.value })} />
      </Field>
      {(['min', 'max', 'step'] as const).map((key) => (
        <Field key={key} label={{ min: 'Minimum', max: 'Maximum', step: 'Step' }[key]}>
          <input
            type="text"
            inputMode="decimal"
            value={parameter[key] ?? ''}
            onChange={(e) => set({ [key]: numberOrNull(e.target.value) })}
          />
        </Field>
      ))}
      <ListField label="Options, comma separated" values={parameter.options} onChange={(options) => set({ options })} />
      <label>
        <input type="checkbox" checked={parameter.required} onChange={(e) => set({ required: e.target.checked })} />{' '}
        Required
      </label>
      <Field label="Mobile override">
        <input
          type="text"
          value={parameter.mobile_override === null ? '' : String(parameter.mobile_override)}
          onChange={(e) => set({ mobile_override: e.target.value === '' ? null : e.target.value })}
        />
      </Field>
      <button type="button" onClick={onRemove}>
        Remove this parameter
      </button>
    </fieldset>
  );
}

function RoleBoxes({
  legend,
  chosen,
  offered,
  onChange,
}: {
  legend: string;
  chosen: string[];
  offered: readonly string[];
  onChange: (next: string[]) => void;
}) {
  // Entries the record already carries that are not roles (a copied record's snippet ids) are shown too, so
  // they can be cleared: a lone record can never satisfy them.
  const all = [...offered, ...chosen.filter((entry) => !offered.includes(entry))];
  return (
    <fieldset>
      <legend>{legend}</legend>
      {all.map((role) => (
        <label key={role}>
          <input
            type="checkbox"
            checked={chosen.includes(role)}
            onChange={(e) => onChange(e.target.checked ? [...chosen, role] : chosen.filter((entry) => entry !== role))}
          />{' '}
          {role}
        </label>
      ))}
    </fieldset>
  );
}

function RenderReport({ outcome }: { outcome: IsolationOutcome }) {
  const failed = outcome.findings.some((finding) => finding.severity === 'error');
  return (
    <section aria-label="Render report" className="capture-gate">
      <p className={failed ? 'capture-blocker' : undefined}>{outcome.reason}</p>
      {outcome.viewports.length > 0 && <p>Rendered at: {outcome.viewports.join(', ')}.</p>}
      <ul>
        {outcome.findings.map((finding, i) => (
          <li key={`f${i}`}>
            {finding.severity}: {finding.message}
          </li>
        ))}
        {outcome.skipped.map((reason, i) => (
          <li key={`s${i}`}>not verified: {reason}</li>
        ))}
      </ul>
    </section>
  );
}

export function AuthorElementDialog({
  seed,
  onCancel,
  onSave,
  saveOutcome,
  gateDelayMs = AUTHOR_GATE_DELAY_MS,
  runRender = runIsolationRender,
}: AuthorElementDialogProps) {
  useFocusReturn();
  const [draft, setDraft] = useState<SnippetV2>(seed.snippet);
  const [tab, setTab] = useState<Tab>('Markup');
  const [render, setRender] = useState<IsolationOutcome | null>(null);
  const [rendering, setRendering] = useState(false);
  const resolved = authoredRecord(draft, seed);
  const { gate, pending } = useGateRecheck(resolved, { gate: null, checked: null }, gateDelayMs, 0, (records) =>
    runGate(records),
  );
  const markup = useRef<HTMLTextAreaElement>(null);
  // After the frame's own first focus (a child's effect runs first): the markup slot takes it.
  useEffect(() => markup.current?.focus(), []);

  const change = (patch: Partial<SnippetV2>) => setDraft((current) => ({ ...current, ...patch }));
  const blockers = authorBlockers(resolved, gate as GateResult | null);
  const saved = saveOutcome?.saved === true;
  const titles = TITLES[seed.mode];
  const slot = CODE_TABS[tab];

  const renderNow = async () => {
    setRendering(true);
    try {
      setRender(await runRender(resolved));
    } finally {
      setRendering(false);
    }
  };

  return (
    <CaptureFrame label={titles.label} onCancel={onCancel}>
      <header className="capture-actions">
        <h2 style={{ marginRight: 'auto' }}>{titles.heading}</h2>
        <button type="button" aria-label="Close the authoring dialog" onClick={onCancel}>
          ×
        </button>
      </header>
      <div role="tablist" className="capture-tabs">
        {TABS.map((name) => (
          <button key={name} type="button" role="tab" aria-selected={tab === name} onClick={() => setTab(name)}>
            {name}
          </button>
        ))}
      </div>
      {slot !== undefined && (
        <div role="tabpanel" aria-label={tab}>
          <Field label={tab}>
            <textarea
              rows={14}
              spellCheck={false}
              className="capture-code"
              ref={tab === 'Markup' ? markup : undefined}
              value={draft.code_blocks[slot] ?? ''}
              onChange={(e) =>
                change({
                  code_blocks: { ...draft.code_blocks, [slot]: e.target.value === '' ? null : e.target.value },
                })
              }
            />
          </Field>
          <p className="capture-note">{PLACEHOLDER_HINT}</p>
        </div>
      )}
      {tab === 'Parameters' && (
        <div role="tabpanel" aria-label="Parameters">
          {draft.parameters.length === 0 && <p>This element exposes no parameters.</p>}
          {draft.parameters.map((parameter, index) => (
            <ParameterRow
              key={index}
              parameter={parameter}
              onChange={(next) => change({ parameters: draft.parameters.map((p, i) => (i === index ? next : p)) })}
              onRemove={() => change({ parameters: draft.parameters.filter((_p, i) => i !== index) })}
            />
          ))}
          <button
            type="button"
            onClick={() =>
              change({
                parameters: [
                  ...draft.parameters,
                  newParameter({
                    name: nextParameterName(draft.parameters.map((p) => p.name)),
                    label: 'Parameter',
                    type: 'string',
                    default: '',
                  }),
                ],
              })
            }
          >
            Add a parameter
          </button>
        </div>
      )}
      {tab === 'Details' && (
        <div role="tabpanel" aria-label="Details">
          <Field label="Identifier">
            <input type="text" readOnly value={resolved.id} />
          </Field>
          <p className="capture-note">
            {seed.mode === 'edit'
              ? 'This element keeps the identifier it was saved under.'
              : 'The identifier follows the name and the code, so saving the same element twice updates one record.'}
          </p>
          <Field label="Name">
            <input type="text" value={draft.name} onChange={(e) => change({ name: e.target.value })} />
          </Field>
          <Field label="Description">
            <textarea rows={3} value={draft.description} onChange={(e) => change({ description: e.target.value })} />
          </Field>
          <ListField label="Tags, comma separated" values={draft.tags} onChange={(tags) => change({ tags })} />
          <Field label="Category">
            <input type="text" value={draft.category} onChange={(e) => change({ category: e.target.value })} />
          </Field>
          <Field label="Subcategory">
            <input type="text" value={draft.subcategory} onChange={(e) => change({ subcategory: e.target.value })} />
          </Field>
          <ListField
            label="Dependencies, comma separated"
            values={draft.dependencies}
            onChange={(dependencies) => change({ dependencies })}
          />
          <ListField
            label="Required scripts, comma separated"
            values={draft.required_scripts}
            onChange={(required_scripts) => change({ required_scripts })}
          />
          <fieldset>
            <legend>Hooks</legend>
            {draft.hooks.map((hook, index) => (
              <div key={index} className="author-hook-row">
                <select
                  aria-label={`Hook ${index + 1} name`}
                  value={hook.name}
                  onChange={(e) =>
                    change({
                      hooks: draft.hooks.map((h, i) =>
                        i === index ? { name: e.target.value, weight: assemblyWeightFor(e.target.value) } : h,
                      ),
                    })
                  }
                >
                  {[...HOOK_TAXONOMY.keys()].map((name) => (
                    <option key={name}>{name}</option>
                  ))}
                </select>
                <span>order {hook.weight}</span>
                <button
                  type="button"
                  aria-label={`Remove hook ${hook.name}`}
                  onClick={() => change({ hooks: draft.hooks.filter((_h, i) => i !== index) })}
                >
                  Remove
                </button>
              </div>
            ))}
            <button
              type="button"
              onClick={() =>
                change({ hooks: [...draft.hooks, { name: 'dom.query', weight: assemblyWeightFor('dom.query') }] })
              }
            >
              Add a hook
            </button>
          </fieldset>
          <RoleBoxes
            legend="Provides"
            chosen={draft.provides}
            offered={LINKAGE_ROLES}
            onChange={(next) => change({ provides: next as SnippetV2['provides'] })}
          />
          <RoleBoxes
            legend="Requires"
            chosen={draft.requires}
            offered={LINKAGE_ROLES}
            onChange={(next) => change({ requires: next })}
          />
          <fieldset>
            <legend>Mobile</legend>
            <Field label="State">
              <select
                value={draft.mobile.state}
                onChange={(e) =>
                  change({ mobile: { ...draft.mobile, state: e.target.value as SnippetV2['mobile']['state'] } })
                }
              >
                <option value="assumed">Assumed</option>
                <option value="verified">Verified</option>
                <option value="fixed">Fixed</option>
              </select>
            </Field>
            <Field label="Reason">
              <input
                type="text"
                value={draft.mobile.reason ?? ''}
                onChange={(e) =>
                  change({ mobile: { ...draft.mobile, reason: e.target.value === '' ? null : e.target.value } })
                }
              />
            </Field>
            <Field label="Fallback">
              <input
                type="text"
                value={draft.mobile.fallback ?? ''}
                onChange={(e) =>
                  change({ mobile: { ...draft.mobile, fallback: e.target.value === '' ? null : e.target.value } })
                }
              />
            </Field>
          </fieldset>
          <fieldset>
            <legend>Consent</legend>
            <label>
              <input
                type="checkbox"
                checked={draft.consent !== undefined}
                onChange={(e) => {
                  if (e.target.checked) change({ consent: { category: 'analytics', requiresReload: false } });
                  else setDraft(({ consent: _consent, ...rest }) => rest as SnippetV2);
                }}
              />{' '}
              This element needs the visitor&apos;s consent before it runs
            </label>
            {draft.consent !== undefined && (
              <>
                <Field label="Consent category">
                  <select
                    value={draft.consent.category}
                    onChange={(e) =>
                      change({ consent: { ...draft.consent!, category: e.target.value as ConsentCategory } })
                    }
                  >
                    {CONSENT_CATEGORIES.map((category) => (
                      <option key={category}>{category}</option>
                    ))}
                  </select>
                </Field>
                <label>
                  <input
                    type="checkbox"
                    checked={draft.consent.requiresReload}
                    onChange={(e) => change({ consent: { ...draft.consent!, requiresReload: e.target.checked } })}
                  />{' '}
                  The page reloads after the decision
                </label>
              </>
            )}
          </fieldset>
        </div>
      )}
      <section aria-label="Gate report" className="capture-gate">
        {gate === null ? <p>Checking the element…</p> : <GateReportList gate={gate} />}
      </section>
      {render !== null && <RenderReport outcome={render} />}
      <SaveStatus
        blockers={blockers}
        saveOutcome={saveOutcome}
        savedSentence="Saved to your library. It is placeable straight away."
        notKept="The element was not kept"
      />
      <div className="capture-actions">
        <button type="button" disabled={rendering} onClick={() => void renderNow()} style={{ marginRight: 'auto' }}>
          {rendering ? 'Rendering…' : 'Render in isolation'}
        </button>
        {/* A verdict reached for an earlier form of the record does not let this one through. */}
        <SaveActions
          saved={saved}
          blocked={blockers.length > 0 || pending}
          onSave={() => onSave(resolved)}
          onCancel={onCancel}
        />
      </div>
    </CaptureFrame>
  );
}
