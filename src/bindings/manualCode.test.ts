import { describe, expect, it } from 'vitest';

import type { SnippetV2 } from '../corpus/snippetRecord';
import type { ElementId } from '../ir/ids';
import { caseFor, manualBindingFor, manualCodeFor, selectorFor } from './manualCode';

const el = (id: string) => id as ElementId;

describe('manualCodeFor', () => {
  it('binds the trigger and one target and guards both', () => {
    expect(manualCodeFor({ trigger: { element: el('D-1-B-1'), event: 'click' }, targets: [el('D-1-T-1')] })).toBe(
      [
        '// Linked action (hand-written)',
        'const trigger = document.querySelector(\'[data-el-id="D-1-B-1"]\');',
        'const target = document.querySelector(\'[data-el-id="D-1-T-1"]\');',
        '',
        'if (trigger === null || target === null) {',
        "  throw new Error('An element this action names is not on the page.');",
        '}',
        '',
        "trigger.addEventListener('click', (event) => {",
        '  // What happens when this fires is yours to write.',
        '  void target;',
        '});',
      ].join('\n'),
    );
  });

  it('binds several targets as a list, and with none guards the trigger alone', () => {
    const several = manualCodeFor({ trigger: { element: el('B'), event: 'submit' }, targets: [el('X'), el('Y')] });
    expect(several).toContain(
      'const targets = [\n  document.querySelector(\'[data-el-id="X"]\'),\n  document.querySelector(\'[data-el-id="Y"]\'),\n];',
    );
    expect(several).toContain('if (trigger === null || targets.includes(null)) {');
    expect(several).toContain('  void targets;\n});');
    const none = manualCodeFor({ trigger: { element: el('B'), event: 'click' }, targets: [] });
    expect(none).not.toContain('target');
    expect(none).toContain(
      "if (trigger === null) {\n  throw new Error('The element this action listens on is not on the page.');\n}",
    );
  });

  it('keeps a quote in an id inside its selector and its script string', () => {
    expect(selectorFor('a"b')).toBe('[data-el-id="a\\"b"]');
    const body = manualCodeFor({ trigger: { element: el('a\'"b'), event: 'click' }, targets: [] });
    const line = body.split('\n')[1];
    // The line is one statement whose string reads back as the selector.
    const literal = /^const trigger = document\.querySelector\((.*)\);$/.exec(line)?.[1] ?? '';
    expect(new Function(`return ${literal};`)()).toBe(selectorFor('a\'"b'));
  });

  it('builds the hand-written binding with its body and origin, and no binding id in the body', () => {
    const binding = manualBindingFor('bind-b-D-1-B-1-click-1' as never, el('D-1-B-1'), el('D-1-T-1'), 'click');
    expect(binding).toMatchObject({ action: '', targets: ['D-1-T-1'], isManual: true, params: { origin: 'manual' } });
    expect(binding.params.manualCode).not.toContain('bind-');
  });
});

describe('caseFor', () => {
  const record = (fields: Partial<SnippetV2>) =>
    ({ name: '', description: '', requires: [], ...fields }) as unknown as SnippetV2;
  it.each([
    ['an endpoint requirement', record({ requires: ['linked.endpoint'], name: 'Show if ok' }), 'api'],
    ['"if " in the name', record({ name: 'Show if valid' }), 'conditional'],
    ['"success" in the description', record({ description: 'Runs on Success' }), 'conditional'],
    ['"fail" anywhere', record({ description: 'a failure message' }), 'conditional'],
    ['"if" without the blank', record({ name: 'Modify it' }), 'update'],
    ['nothing of the kind', record({ name: 'Toggle visibility' }), 'update'],
  ] as const)('%s', (_name, r, expected) => {
    expect(caseFor(r)).toBe(expected);
  });
});
