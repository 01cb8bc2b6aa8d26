import { describe, expect, it } from 'vitest';

import { buildTree } from '../../ir/testSupport';
import { createProjectStore } from '../../store/createProjectStore';
import { COMPILE_DEGRADATION_SENTENCE } from './assemble';
import { contextProjectFrom } from './fromStores';

describe('the live project as context', () => {
  it('compiles the active page and reports the files the export would write, turned-off ones included', () => {
    const store = createProjectStore(buildTree(['text']));
    store.getState().setDelivery({ turnedOff: ['robots'], publicAddress: 'https://shop.example' });
    const project = contextProjectFrom(store.getState());
    expect(project.compiled.html).toContain('<');
    const robots = project.delivery.files.find((f) => f.fileName === 'robots.txt');
    expect(robots?.state).toBe('turned-off');
    expect(project.delivery.files.at(-1)).toMatchObject({ kind: 'readme', fileName: 'README.txt', state: 'written' });
    expect(project.delivery.publicAddress).toBe('https://shop.example');
    expect(project.delivery.steps.length).toBeGreaterThan(0);
  });

  it('an unreadable page becomes the sentence and an empty manifest, never an error', () => {
    const store = createProjectStore(buildTree(['text']));
    const project = contextProjectFrom(store.getState(), () => {
      throw new Error('The page cannot be compiled.');
    });
    expect(project.compiled).toEqual({ html: COMPILE_DEGRADATION_SENTENCE, css: '', js: '' });
    expect(project.manifest.entries).toEqual([]);
  });
});
