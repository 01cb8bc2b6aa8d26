import { afterEach, describe, expect, it } from 'vitest';

import { installFakeShell, type FakeShell } from '../../ipc/fakeShell';
import { makeSite } from '../../ir/site';
import { createTree } from '../../ir/insert';
import { projectStore } from '../../store/projectStore';
import { persistenceGate } from '../shell/persistenceGate';
import { saveScriptBeforeRun } from './scriptSave';

describe('the script written before it runs', () => {
  let shell: FakeShell | null = null;
  afterEach(() => shell?.uninstall());

  it('writes nothing until the project is loaded, then the whole site record with the script, and a refusal does not throw', async () => {
    shell = installFakeShell();
    const site = makeSite('Site', '2026-01-01T00:00:00.000Z');
    site.script = 'old();';
    projectStore.getState().loadSite(site, { [site.homePageId]: createTree() });

    await saveScriptBeforeRun('new();');
    expect(shell.invocations.filter((c) => c.name === 'save_site')).toEqual([]);

    persistenceGate.open();
    await saveScriptBeforeRun('while (true) {}');
    const writes = shell.invocations.filter((c) => c.name === 'save_site');
    expect(writes).toHaveLength(1);
    const written = JSON.parse(String(writes[0].args.siteJson));
    expect(written).toEqual({ ...JSON.parse(JSON.stringify(projectStore.getState().site)), script: 'while (true) {}' });
    // The store itself is not changed by the write: the pane stores the script once the write has answered.
    expect(projectStore.getState().site.script).toBe('old();');

    shell.refuse('save_site', 'The disk is full.');
    await expect(saveScriptBeforeRun('x();')).resolves.toBeUndefined();
  });
});
