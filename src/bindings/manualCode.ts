// The hand-written route: a body with both element identifiers already bound and guarded, so the user edits
// a body rather than writes one; and the worked pattern a library record is an instance of.

import type { SnippetV2 } from '../corpus/snippetRecord';
import type { BindingId, ElementId, TriggerEvent } from '../ir/ids';
import { MANUAL_CODE_PARAM, ORIGIN_PARAM, type Binding } from './types';

export type OfferedCase = 'update' | 'conditional' | 'api' | 'manual';

/** The attribute selector of an element, with any double quote in the id escaped. */
export function selectorFor(elementId: string): string {
  return `[data-el-id="${elementId.replace(/"/g, '\\"')}"]`;
}

// The selector sits in a single-quoted script string: a quote, a backslash or a line break in an id must
// not end it early.
function inQuotes(text: string): string {
  return text.replace(/\\/g, '\\\\').replace(/'/g, "\\'").replace(/\n/g, '\\n').replace(/\r/g, '\\r');
}

const query = (id: string) => `document.querySelector('${inQuotes(selectorFor(id))}')`;

/** The body of a hand-written binding. It names no binding id: it is written before the id is minted. */
export function manualCodeFor(binding: Pick<Binding, 'trigger' | 'targets'>): string {
  const targets = Array.isArray(binding.targets) ? binding.targets : [];
  const lines = ['// Linked action (hand-written)', `const trigger = ${query(binding.trigger.element)};`];
  if (targets.length === 1) lines.push(`const target = ${query(targets[0])};`);
  else if (targets.length > 1) lines.push('const targets = [', ...targets.map((t) => `  ${query(t)},`), '];');
  lines.push('');
  if (targets.length === 0) {
    lines.push(
      'if (trigger === null) {',
      "  throw new Error('The element this action listens on is not on the page.');",
      '}',
    );
  } else {
    const condition =
      targets.length === 1 ? 'trigger === null || target === null' : 'trigger === null || targets.includes(null)';
    lines.push(`if (${condition}) {`, "  throw new Error('An element this action names is not on the page.');", '}');
  }
  lines.push(
    '',
    `trigger.addEventListener('${inQuotes(String(binding.trigger.event))}', (event) => {`,
    '  // What happens when this fires is yours to write.',
  );
  if (targets.length === 1) lines.push('  void target;');
  else if (targets.length > 1) lines.push('  void targets;');
  lines.push('});');
  return lines.join('\n');
}

export function manualBindingFor(id: BindingId, trigger: ElementId, target: ElementId, event: TriggerEvent): Binding {
  const draft = { trigger: { element: trigger, event }, targets: [target] };
  return {
    id,
    trigger: draft.trigger,
    action: '',
    targets: draft.targets,
    params: { [MANUAL_CODE_PARAM]: manualCodeFor(draft), [ORIGIN_PARAM]: 'manual' },
    isManual: true,
  };
}

/** Which worked pattern a library record is an instance of. */
export function caseFor(record: SnippetV2): OfferedCase {
  if (Array.isArray(record.requires) && record.requires.includes('linked.endpoint')) return 'api';
  const words =
    `${typeof record.name === 'string' ? record.name : ''} ${typeof record.description === 'string' ? record.description : ''}`.toLowerCase();
  if (words.includes('if ') || words.includes('success') || words.includes('fail')) return 'conditional';
  return 'update';
}
