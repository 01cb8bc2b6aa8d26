import { describe, expect, it } from 'vitest';

import { buildTree } from '../../ir/testSupport';
import { contextProjectFrom } from '../../llm/context/fromStores';
import { NO_CONTROL_SENTENCE } from '../../llm/context/summaries';
import { createProjectStore } from '../../store/createProjectStore';
import { NO_CONTROL_SENTENCE as HANDOVER_SENTENCE } from '../../services/export/handover';
import './deliveryPlanner';

describe('the delivery the model is told about', () => {
  it('is the export plan: the files with their states, the README last, and the handover steps', () => {
    const store = createProjectStore(buildTree(['text']));
    store.getState().setDelivery({ turnedOff: ['robots'], publicAddress: 'https://shop.example' });
    const project = contextProjectFrom(store.getState());
    expect(project.compiled.html).toContain('<');
    expect(project.delivery.files.find((f) => f.fileName === 'robots.txt')?.state).toBe('turned-off');
    expect(project.delivery.files.at(-1)).toMatchObject({ kind: 'readme', fileName: 'README.txt', state: 'written' });
    expect(project.delivery.publicAddress).toBe('https://shop.example');
    expect(project.delivery.steps.map((s) => s.label)).toContain("Upload the site's files to the host.");
  });

  it('speaks the handover sentence word for word', () => {
    expect(NO_CONTROL_SENTENCE).toBe(HANDOVER_SENTENCE);
  });
});
