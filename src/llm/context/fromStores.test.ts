import { describe, expect, it } from 'vitest';

import { buildTree } from '../../ir/testSupport';
import { createProjectStore } from '../../store/createProjectStore';
import { COMPILE_DEGRADATION_SENTENCE } from './assemble';
import { contextProjectFrom } from './fromStores';

describe('the live project as context', () => {
  it('an unreadable page becomes the sentence and an empty manifest, never an error', () => {
    const store = createProjectStore(buildTree(['text']));
    const project = contextProjectFrom(store.getState(), () => {
      throw new Error('The page cannot be compiled.');
    });
    expect(project.compiled).toEqual({ html: COMPILE_DEGRADATION_SENTENCE, css: '', js: '' });
    expect(project.manifest.entries).toEqual([]);
  });
});
