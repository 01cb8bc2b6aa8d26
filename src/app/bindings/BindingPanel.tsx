// A chosen binding's configuration, inside the properties panel: everything one arrow does, in the order a
// user asks about it. It keeps no checks of its own: its refusals come from the binding checks, and every
// edit goes through the project store's binding update, whose refusals are listed beside the controls.

import { useEffect, useId, useMemo, useState } from 'react';

import {
  bindingCaseOf,
  bindingErrorsFor,
  bindingOriginOf,
  CASE_PARAM,
  checkFormHandlerBinding,
  draftOf,
  HANDLER_CONTENT_TYPE,
  HTTP_METHODS,
  MANUAL_CODE_PARAM,
  manualCodeFor,
  pageElements,
  targetsOf,
  TRIGGER_EVENTS,
  type Binding,
  type BindingCase,
  type BindingDraft,
  type BindingEndpoint,
  type BindingOrigin,
  type Condition,
} from '../../bindings';
import type { HandlerDeclaration, SnippetV2 } from '../../corpus/snippetRecord';
import { loadSnippet } from '../../ipc/client';
import type { SnippetId } from '../../ir/ids';
import type { ElementTree, JsonValue } from '../../ir/types';
import { projectStore, useProjectStore } from '../../store/projectStore';
import { ParameterForm } from '../params/ParameterForm';
import { useLiveGesture } from '../shared/drafts';
import { Note, PropertySection } from '../shared/fields';
import { bindingUiStore, useBindingUi } from '../../services/bindings/bindingUi';
import {
  beginEditing,
  deleteBinding,
  editBinding,
  endEditing,
  writeBinding,
} from '../../services/bindings/bindingEdits';
import { fetchLinkedActionRecords } from '../../services/bindings/linkedRecords';
import { elementName } from '../../services/bindings/names';

export const ORIGIN_NOTES: Readonly<Record<BindingOrigin, string>> = {
  curated: 'A pre-made connection function from the curated library.',
  library: 'A linked-action snippet chosen from the library.',
  model: 'Suggested by a model. It was not checked against the curated library.',
  manual: 'Hand-written. The body below is yours.',
  converted: 'Converted to hand-written when the elements it named were deleted.',
};

export const CASE_CHOICES: readonly (readonly [BindingCase, string])[] = [
  ['update', 'Direct action — the trigger acts on its target'],
  ['conditional', 'Conditional — one arm or the other, decided at run time'],
  ['api', 'API call — the trigger calls an endpoint'],
  ['database', 'Database operation — the trigger calls a generated handler'],
  ['manual', 'Hand-written — the body below is yours'],
];

export const CONDITION_CHOICES: readonly (readonly [Condition['kind'], string])[] = [
  ['always', 'Always'],
  ['response-ok', 'The endpoint answered with a success'],
  ['field-present', 'The submitted payload carries a field'],
  ['param-truthy', 'A parameter holds a value'],
  ['param-equals', 'A parameter equals a value'],
];

export const CONTENT_TYPES = [
  'application/json',
  'application/x-www-form-urlencoded',
  'multipart/form-data',
  'text/plain',
] as const;

export const MANUAL_CASE_NOTE =
  'This action is hand-written, so the body below is what it does. To use one of the four patterns, delete this action and draw the arrow again against a library action.';
export const FORM_REQUIRED = 'A database binding fires on a form’s submit, so its trigger has to be a form element.';

/** The binding's case: its declared one, else manual for a manual binding, else update. */
export function panelCaseOf(binding: Binding): BindingCase {
  return bindingCaseOf(binding) ?? (binding.isManual ? 'manual' : 'update');
}

/** The complete condition a switch of kind builds from the previous one. */
export function switchCondition(previous: Condition | undefined, kind: Condition['kind']): Condition {
  const name =
    previous !== undefined && 'param' in previous
      ? previous.param
      : previous !== undefined && 'field' in previous
        ? previous.field
        : '';
  switch (kind) {
    case 'param-equals':
      return { kind, param: name, value: previous?.kind === 'param-equals' ? previous.value : '' };
    case 'param-truthy':
      return { kind, param: name };
    case 'field-present':
      return { kind, field: name };
    default:
      return { kind };
  }
}

function valueText(value: JsonValue | undefined): string {
  if (value === undefined || value === null) return '';
  return typeof value === 'string' ? value : JSON.stringify(value);
}

/** The handler's endpoint: its method and route, sent as multipart, the only body a generated handler reads. */
export function handlerEndpoint(declaration: HandlerDeclaration): BindingEndpoint {
  return { method: declaration.method, url: declaration.route, contentType: HANDLER_CONTENT_TYPE };
}

/** The handler's PHP, which tells the columns it fills itself from those the form must post. */
function handlerCode(record: SnippetV2): string | null {
  const code: unknown = (record.code_blocks as { php_code?: unknown } | undefined)?.php_code;
  return typeof code === 'string' ? code : null;
}

function TypedField({
  label,
  value,
  onText,
  placeholder,
  testId,
  rows,
}: {
  label: string;
  value: string;
  onText(text: string): void;
  placeholder?: string;
  testId: string;
  rows?: number;
}) {
  const id = useId();
  const common = {
    id,
    'data-testid': testId,
    value,
    placeholder,
    onFocus: () => beginEditing(),
    onBlur: () => endEditing(),
  };
  return (
    <div className="props-field">
      <label htmlFor={id}>{label}</label>
      {rows === undefined ? (
        <input type="text" {...common} onChange={(e) => onText(e.target.value)} />
      ) : (
        <textarea rows={rows} spellCheck={false} {...common} onChange={(e) => onText(e.target.value)} />
      )}
    </div>
  );
}

function Select({
  label,
  value,
  choices,
  onPick,
  testId,
  disabled,
}: {
  label: string;
  value: string;
  choices: readonly (readonly [string, string])[];
  onPick(value: string): void;
  testId: string;
  disabled?: boolean;
}) {
  const id = useId();
  return (
    <div className="props-field">
      <label htmlFor={id}>{label}</label>
      <select id={id} data-testid={testId} value={value} disabled={disabled} onChange={(e) => onPick(e.target.value)}>
        {choices.map(([v, text]) => (
          <option key={v} value={v}>
            {text}
          </option>
        ))}
      </select>
    </div>
  );
}

function identityLine(tree: ElementTree, binding: Binding): string {
  const named = (id: string) => `${elementName(tree, id)} (${id})`;
  const targets = targetsOf(binding);
  const head = `${named(binding.trigger.element)} fires it.`;
  return targets.length === 0
    ? `${head} It acts on nothing on the page.`
    : `${head} It acts on ${targets.map(named).join(', ')}.`;
}

function useTargetRecords(): SnippetV2[] {
  const [records, setRecords] = useState<SnippetV2[]>([]);
  useEffect(() => {
    let live = true;
    fetchLinkedActionRecords()
      .then(
        (found) =>
          live && setRecords(found.filter((r) => Array.isArray(r.provides) && r.provides.includes('linked.target'))),
      )
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, []);
  return records;
}

function BranchFields({ binding }: { binding: Binding }) {
  const records = useTargetRecords();
  const branch = binding.branch;
  const when: Condition = branch?.when ?? { kind: 'always' };
  const write = (edit: (b: NonNullable<BindingDraft['branch']>) => void) =>
    editBinding(binding, (draft) => {
      const next: NonNullable<BindingDraft['branch']> = {
        when: draft.branch?.when ?? { kind: 'always' as const },
        then: draft.branch?.then ?? ('' as SnippetId),
        ...(draft.branch?.else !== undefined ? { else: draft.branch.else } : {}),
      };
      edit(next);
      draft.branch = next;
    });
  const arm = (which: 'then' | 'else') => {
    const current = which === 'then' ? (branch?.then ?? '') : (branch?.else ?? '');
    const set = (id: string) =>
      write((b) => {
        if (which === 'then') b.then = id as SnippetId;
        else if (id === '') delete b.else;
        else b.else = id as SnippetId;
      });
    const title = which === 'then' ? 'Then run' : 'Otherwise run';
    return (
      <div className="binding-arm" data-testid={`binding-arm-${which}`}>
        {records.length > 0 && (
          <Select
            label={title}
            value={records.some((r) => r.id === current) ? current : ''}
            choices={[
              ['', which === 'then' ? 'Choose an action' : 'No other arm'],
              ...records.map((r) => [String(r.id), String(r.name)] as const),
            ]}
            onPick={set}
            testId={`binding-arm-${which}-pick`}
          />
        )}
        <TypedField
          label={records.length > 0 ? `${title} (snippet id)` : title}
          value={current}
          onText={set}
          placeholder="a linked.target snippet id"
          testId={`binding-arm-${which}-id`}
        />
      </div>
    );
  };
  return (
    <PropertySection title="Branch" testId="binding-branch">
      <Select
        label="When"
        value={when.kind}
        choices={CONDITION_CHOICES}
        onPick={(kind) => write((b) => (b.when = switchCondition(b.when, kind as Condition['kind'])))}
        testId="binding-condition"
      />
      {when.kind === 'field-present' && (
        <TypedField
          label="Field name"
          value={when.field}
          onText={(t) => write((b) => (b.when = { kind: 'field-present', field: t }))}
          testId="binding-condition-field"
        />
      )}
      {(when.kind === 'param-truthy' || when.kind === 'param-equals') && (
        <TypedField
          label="Parameter name"
          value={when.param}
          onText={(t) => write((b) => (b.when = { ...(b.when as Extract<Condition, { param: string }>), param: t }))}
          testId="binding-condition-param"
        />
      )}
      {when.kind === 'param-equals' && (
        <TypedField
          label="Equals value"
          value={valueText(when.value)}
          onText={(t) => write((b) => (b.when = { kind: 'param-equals', param: when.param, value: t }))}
          testId="binding-condition-value"
        />
      )}
      {arm('then')}
      {arm('else')}
      <Note>A branch with one arm and no other is legal and common.</Note>
    </PropertySection>
  );
}

function EndpointFields({ binding, database }: { binding: Binding; database: boolean }) {
  const shown: BindingEndpoint = binding.endpoint ?? { method: 'POST', url: '', contentType: 'application/json' };
  const write = (patch: Partial<BindingEndpoint>) =>
    editBinding(binding, (draft) => (draft.endpoint = { ...shown, ...patch }));
  return (
    <PropertySection title="Endpoint" testId="binding-endpoint">
      <Select
        label="Method"
        value={shown.method}
        choices={HTTP_METHODS.map((m) => [m, m] as const)}
        onPick={(m) => write({ method: m as BindingEndpoint['method'] })}
        testId="binding-endpoint-method"
      />
      <TypedField
        label="Address"
        value={shown.url}
        placeholder="/api/subscribe"
        onText={(url) => write({ url })}
        testId="binding-endpoint-url"
      />
      <Select
        label="Content type"
        value={shown.contentType}
        choices={CONTENT_TYPES.map((c) => [c, c] as const)}
        onPick={(contentType) => write({ contentType })}
        testId="binding-endpoint-type"
      />
      {database && (
        <Note>
          The handler for this address is generated later. Until then the binding is modelled and the address is
          declared, and nothing is called.
        </Note>
      )}
    </PropertySection>
  );
}

function HandlerFields({
  binding,
  tree,
  snippets,
}: {
  binding: Binding;
  tree: ElementTree;
  snippets: Readonly<Record<string, SnippetV2>>;
}) {
  const [chosen, setChosen] = useState('');
  const [refused, setRefused] = useState<string[]>([]);
  const trigger = pageElements(tree).get(binding.trigger.element);
  if (trigger === undefined || trigger.type !== 'form') {
    return (
      <PropertySection title="Handler" testId="binding-handler">
        <Note>{FORM_REQUIRED}</Note>
      </PropertySection>
    );
  }
  const handlers = Object.values(snippets)
    .filter((r) => r !== null && typeof r === 'object' && r.handler !== undefined && r.handler !== null)
    .sort((a, b) => String(a.id).localeCompare(String(b.id)));
  const bind = () => {
    const record = snippets[chosen];
    if (record?.handler === undefined) return;
    const endpoint = handlerEndpoint(record.handler);
    const verdict = checkFormHandlerBinding(trigger, record.handler, endpoint, handlerCode(record));
    if (!verdict.ok) {
      setRefused(verdict.issues);
      return;
    }
    setRefused([]);
    editBinding(binding, (draft) => {
      draft.action = record.id;
      draft.endpoint = endpoint;
    });
  };
  const stored = snippets[binding.action];
  const storedVerdict =
    binding.endpoint !== undefined && stored?.handler !== undefined
      ? checkFormHandlerBinding(trigger, stored.handler, binding.endpoint, handlerCode(stored))
      : null;
  return (
    <PropertySection title="Handler" testId="binding-handler">
      {handlers.length === 0 ? (
        <Note>No handler snippet is on the page yet. Place one from the library and it is offered here.</Note>
      ) : (
        <Select
          label="Handler"
          value={chosen}
          choices={[
            ['', 'Choose a handler'],
            ...handlers.map((r) => [String(r.id), `${r.name} — ${r.handler?.method} ${r.handler?.route}`] as const),
          ]}
          onPick={setChosen}
          testId="binding-handler-pick"
        />
      )}
      <button type="button" disabled={chosen === ''} onClick={bind}>
        Bind this handler
      </button>
      {refused.length > 0 ? (
        <ul className="props-alert" role="alert">
          {refused.map((s, i) => (
            <li key={i}>{s}</li>
          ))}
        </ul>
      ) : storedVerdict !== null ? (
        storedVerdict.ok ? (
          <Note>This binding matches the handler it names.</Note>
        ) : (
          <ul className="props-alert">
            {storedVerdict.issues.map((s, i) => (
              <li key={i}>{s}</li>
            ))}
          </ul>
        )
      ) : null}
    </PropertySection>
  );
}

function ParametersSection({ binding, record }: { binding: Binding; record: SnippetV2 | null }) {
  const [loading, setLoading] = useState(false);
  const gesture = useLiveGesture('edit binding');
  if (record === null) {
    return (
      <PropertySection title="Parameters" testId="binding-parameters">
        <Note>This binding runs a snippet that is not on the page, so it has no parameters to show yet.</Note>
        <button
          type="button"
          disabled={loading}
          onClick={() => {
            setLoading(true);
            void loadSnippet(binding.action)
              .then((found) => {
                if (found !== null) projectStore.getState().registerSnippet(found as unknown as SnippetV2);
              })
              .finally(() => setLoading(false));
          }}
        >
          Read the snippet’s parameters
        </button>
      </PropertySection>
    );
  }
  const values = Object.fromEntries(
    Object.entries(binding.params ?? {}).filter(([k]) => k !== CASE_PARAM && k !== 'origin'),
  );
  return (
    <PropertySection title="Parameters" testId="binding-parameters">
      <ParameterForm
        snippet={record}
        values={values}
        mobileValues={{}}
        mobile={false}
        onChange={(name, value) => gesture.write(() => editBinding(binding, (draft) => (draft.params[name] = value)))}
        onSettle={gesture.end}
        onMobileChange={() => undefined}
        testIdPrefix="binding-param"
      />
    </PropertySection>
  );
}

export function BindingPanel({ binding }: { binding: Binding }) {
  const tree = useProjectStore((s) => s.tree);
  const snippets = useProjectStore((s) => s.snippets);
  const writeRefusals = useBindingUi((s) => s.writeRefusals);
  const errors = useMemo(() => bindingErrorsFor(draftOf(binding), tree, snippets), [binding, tree, snippets]);
  const origin = bindingOriginOf(binding);
  const currentCase = panelCaseOf(binding);
  const record =
    binding.action !== '' && Object.prototype.hasOwnProperty.call(snippets, binding.action)
      ? snippets[binding.action]
      : null;
  const manualBody = binding.params?.[MANUAL_CODE_PARAM];
  return (
    <div className="binding-panel" data-testid="binding-panel" data-binding-id={binding.id}>
      <button type="button" onClick={() => bindingUiStore.getState().selectBinding(null)}>
        Back to the element
      </button>
      <PropertySection title="Linked action" testId="binding-linked-action">
        <Note>{ORIGIN_NOTES[origin]}</Note>
        <p className="props-note" data-testid="binding-identity">
          {identityLine(tree, binding)}
        </p>
        <Select
          label="Event"
          value={String(binding.trigger.event)}
          choices={TRIGGER_EVENTS.map((e) => [e, e] as const)}
          onPick={(event) =>
            editBinding(binding, (draft) => (draft.trigger.event = event as Binding['trigger']['event']))
          }
          testId="binding-event"
        />
        <Select
          label="What this binding is"
          value={currentCase}
          choices={
            binding.isManual
              ? CASE_CHOICES.filter(([c]) => c === 'manual')
              : CASE_CHOICES.filter(([c]) => c !== 'manual')
          }
          disabled={binding.isManual}
          onPick={(value) => editBinding(binding, (draft) => (draft.params[CASE_PARAM] = value))}
          testId="binding-case"
        />
        {binding.isManual && <Note>{MANUAL_CASE_NOTE}</Note>}
        {writeRefusals.length > 0 && (
          <ul className="props-alert" role="alert" data-testid="binding-write-refusals">
            {writeRefusals.map((s, i) => (
              <li key={i}>{s}</li>
            ))}
          </ul>
        )}
        {errors.length > 0 && (
          <ul className="props-alert" data-testid="binding-refusals">
            {errors.map((e, i) => (
              <li key={i} data-code={e.code}>
                <code>{e.code}</code> {e.message}
              </li>
            ))}
          </ul>
        )}
      </PropertySection>
      {currentCase === 'conditional' && <BranchFields binding={binding} />}
      {(currentCase === 'api' || currentCase === 'database') && (
        <EndpointFields binding={binding} database={currentCase === 'database'} />
      )}
      {currentCase === 'database' && <HandlerFields binding={binding} tree={tree} snippets={snippets} />}
      {!binding.isManual && binding.action !== '' && <ParametersSection binding={binding} record={record} />}
      {binding.isManual && (
        <PropertySection title="JavaScript" testId="binding-javascript">
          <TypedField
            label="Body"
            rows={12}
            value={typeof manualBody === 'string' ? manualBody : ''}
            onText={(text) => editBinding(binding, (draft) => (draft.params[MANUAL_CODE_PARAM] = text))}
            testId="binding-body"
          />
          <Note>
            Both element identifiers are already bound in scope above your code, so this is a body to edit rather than
            one to write.
          </Note>
          <button
            type="button"
            onClick={() => editBinding(binding, (draft) => (draft.params[MANUAL_CODE_PARAM] = manualCodeFor(binding)))}
          >
            Put the bound identifiers back
          </button>
        </PropertySection>
      )}
      <PropertySection title="Delete" testId="binding-delete">
        <Note>
          Deleting this linked action detaches the arrow from the page. It is one undo step, so it can be put back.
        </Note>
        <button type="button" onClick={() => deleteBinding(binding.id)}>
          Delete this linked action
        </button>
      </PropertySection>
    </div>
  );
}

/** Writes a draft as it stands; for callers outside the panel that already hold one. */
export { writeBinding };
