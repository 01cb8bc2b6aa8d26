import { cleanup, render, screen, waitFor, within } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { installFakeShell, type FakeShell } from '../../ipc/fakeShell';
import { clearIconGeometryCache } from '../../siteAssets/icons';
import { clearProjectAssetCache, resolveProjectAssetDataUris } from '../../siteAssets/projectBytes';
import { projectStore } from '../../store/projectStore';
import { AssetsPanel, stemOf, uniqueFontId } from './AssetsPanel';

const initial = projectStore.getState();
let shell: FakeShell;
let stored: Record<string, string[]>;

function status(): string {
  return screen.getByRole('status').textContent ?? '';
}

beforeEach(() => {
  projectStore.setState(initial, true);
  clearIconGeometryCache();
  clearProjectAssetCache();
  stored = { font: [], image: [] };
  shell = installFakeShell();
  shell.answer('asset_list', (args) => stored[String(args.kind)] ?? []);
  shell.answer('asset_import', (args) => {
    const name = String(args.sourcePath).split('/').pop()!;
    const kind = String(args.kind);
    const fileName = `assets/${kind === 'font' ? 'fonts' : 'images'}/${name}`;
    if (stored[kind].includes(fileName))
      throw new Error(
        `the project already holds an asset named ${name}, so nothing was imported; remove it first or rename the file`,
      );
    stored[kind].push(fileName);
    return { fileName, licence: kind === 'font' ? String(args.licence).trim() : '', sizeBytes: 10 };
  });
  shell.answer('asset_delete', (args) => {
    const kind = String(args.kind);
    stored[kind] = stored[kind].filter((path) => !path.endsWith(`/${String(args.name)}`));
    return null;
  });
  shell.answer('icon_catalogue', () => [
    { name: 'star', variant: 'filled' },
    { name: 'star', variant: 'outline' },
    { name: 'home', variant: 'outline' },
  ]);
  shell.answer('icon_svg', () => '<svg viewBox="0 0 24 24" fill="none" stroke="currentColor"><path d="M1 1h2"/></svg>');
});

afterEach(() => {
  cleanup();
  shell.uninstall();
});

describe('the assets panel', () => {
  it('imports a font with its licence, records it on the site and removes it again', async () => {
    const user = userEvent.setup();
    render(<AssetsPanel />);
    await user.click(screen.getByRole('button', { name: 'Import font' }));
    expect(status()).toBe('Choose a woff2 file to import first.');

    await user.type(screen.getByLabelText('Font file'), '/home/me/type/Maven.woff2');
    await user.selectOptions(screen.getByLabelText('Weight'), '100 900');
    await user.selectOptions(screen.getByLabelText('Style'), 'italic');
    await user.type(screen.getByLabelText('Licence'), 'OFL');
    await user.click(screen.getByRole('button', { name: 'Import font' }));
    await waitFor(() => expect(status()).toBe('Imported Maven with its licence record.'));
    expect(projectStore.getState().site.fonts).toEqual([
      {
        id: 'maven',
        family: 'Maven',
        file: 'assets/fonts/Maven.woff2',
        weight: '100 900',
        style: 'italic',
        licence: 'OFL',
      },
    ]);
    expect(shell.invocations.find((call) => call.name === 'asset_import')?.args).toEqual({
      projectId: 'default',
      kind: 'font',
      sourcePath: '/home/me/type/Maven.woff2',
      licence: 'OFL',
    });
    // Source, family and licence are cleared; weight and style keep their values.
    expect(screen.getByLabelText('Font file')).toHaveProperty('value', '');
    expect(screen.getByLabelText('Licence')).toHaveProperty('value', '');
    expect(screen.getByLabelText('Weight')).toHaveProperty('value', '100 900');
    expect(within(screen.getByRole('list', { name: 'Imported fonts' })).getByText('Maven')).toBeTruthy();

    await user.click(screen.getByRole('button', { name: 'Remove Maven' }));
    await waitFor(() => expect(status()).toBe('Removed Maven.'));
    expect(projectStore.getState().site.fonts).toBeUndefined();
    expect(shell.invocations.filter((call) => call.name === 'asset_delete').map((call) => call.args)).toEqual([
      { projectId: 'default', kind: 'font', name: 'Maven.woff2' },
    ]);
  });

  it('says when the licence is empty, and takes back the copy when the store refuses the family', async () => {
    const user = userEvent.setup();
    render(<AssetsPanel />);
    await user.type(screen.getByLabelText('Font file'), '/fonts/Maven.woff2');
    await user.click(screen.getByRole('button', { name: 'Import font' }));
    await waitFor(() =>
      expect(status()).toBe(
        'Imported Maven. Its licence record is empty, so an export will hold it back until one is recorded here.',
      ),
    );
    // The same family from another file: refused by the store, and nothing is left in the project.
    await user.type(screen.getByLabelText('Font file'), '/other/Second.woff2');
    await user.type(screen.getByLabelText('Family'), 'MAVEN');
    await user.click(screen.getByRole('button', { name: 'Import font' }));
    await waitFor(() => expect(status()).toMatch(/^The project already imports a family named "Maven"/));
    expect(stored.font).toEqual(['assets/fonts/Maven.woff2']);
    expect(projectStore.getState().site.fonts).toHaveLength(1);
    // So the same file can be imported again under another family.
    await user.clear(screen.getByLabelText('Family'));
    await user.type(screen.getByLabelText('Family'), 'Second Face');
    await user.click(screen.getByRole('button', { name: 'Import font' }));
    await waitFor(() => expect(status()).toMatch(/^Imported Second Face\./));
    expect(projectStore.getState().site.fonts?.map((font) => font.id)).toEqual(['maven', 'second-face']);

    // A host refusal is shown after the panel's own words.
    await user.type(screen.getByLabelText('Font file'), '/fonts/Maven.woff2');
    await user.type(screen.getByLabelText('Family'), 'Third');
    await user.click(screen.getByRole('button', { name: 'Import font' }));
    await waitFor(() =>
      expect(status()).toBe(
        'The font could not be imported: the project already holds an asset named Maven.woff2, so nothing was imported; remove it first or rename the file',
      ),
    );
  });

  it('fills the source from the native open dialog', async () => {
    shell.answer('dialog.open', () => '/home/me/Pictures/logo.png');
    const user = userEvent.setup();
    render(<AssetsPanel />);
    const images = screen.getByRole('region', { name: 'Images' });
    await user.click(within(images).getByRole('button', { name: 'Choose…' }));
    await waitFor(() =>
      expect(within(images).getByLabelText('Image file')).toHaveProperty('value', '/home/me/Pictures/logo.png'),
    );
    expect(shell.facilityCalls[0].args.filters).toEqual([
      { name: 'Images', extensions: ['png', 'jpg', 'jpeg', 'webp', 'gif', 'svg', 'avif'] },
    ]);
    await user.click(screen.getByRole('button', { name: 'Import image' }));
    await waitFor(() =>
      expect(status()).toBe(
        'Imported assets/images/logo.png. Set it on an image element with this path as its source.',
      ),
    );
    await waitFor(() => expect(screen.getByText('assets/images/logo.png')).toBeTruthy());

    await user.click(screen.getByRole('button', { name: 'Remove assets/images/logo.png' }));
    await waitFor(() =>
      expect(status()).toBe('Removed assets/images/logo.png. Pages that reference it will show a broken image.'),
    );
    await waitFor(() => expect(screen.queryByText('assets/images/logo.png')).toBeNull());
    await user.click(screen.getByRole('button', { name: 'Import image' }));
    expect(status()).toBe('Choose an image file to import first.');
  });

  it('reports a failed removal and keeps the record', async () => {
    projectStore.getState().addImportedFont({
      id: 'maven',
      family: 'Maven',
      file: 'assets/fonts/Maven.woff2',
      weight: '400',
      style: 'normal',
      licence: 'OFL',
    });
    shell.refuse(
      'asset_delete',
      'The stored asset\u2019s removal could not be completed for /p/assets/fonts/Maven.woff2: Permission denied (os error 13).',
    );
    const user = userEvent.setup();
    render(<AssetsPanel />);
    await user.click(screen.getByRole('button', { name: 'Remove Maven' }));
    await waitFor(() => expect(status()).toMatch(/^The font file could not be removed: The stored asset/));
    expect(projectStore.getState().site.fonts).toHaveLength(1);
  });

  it('has the previews read an image again after every import and removal, under the same name too', async () => {
    const user = userEvent.setup();
    const bytes: Record<string, string> = {};
    shell.answer('asset_read', (args) => {
      const held = bytes[String(args.path)];
      if (held === undefined) throw new Error("the project asset's read failed");
      return held;
    });
    shell.answer('asset_import', (args) => {
      const fileName = `assets/images/${String(args.sourcePath).split('/').pop()!}`;
      stored.image.push(fileName);
      bytes[fileName] = String(args.sourcePath).includes('first') ? 'Rmlyc3Q=' : 'U2Vjb25k';
      return { fileName, licence: '', sizeBytes: 6 };
    });
    shell.answer('asset_delete', (args) => {
      const fileName = `assets/images/${String(args.name)}`;
      stored.image = stored.image.filter((path) => path !== fileName);
      delete bytes[fileName];
      return null;
    });
    const path = 'assets/images/logo.png';
    // Named on a page before it is imported: broken for now.
    expect(await resolveProjectAssetDataUris([path])).toEqual({});
    render(<AssetsPanel />);
    const images = screen.getByRole('region', { name: 'Images' });
    const importFrom = async (source: string) => {
      await user.type(within(images).getByLabelText('Image file'), source);
      await user.click(within(images).getByRole('button', { name: 'Import image' }));
      await waitFor(() => expect(status()).toContain('Imported assets/images/logo.png.'));
    };
    await importFrom('/home/me/first/logo.png');
    expect(await resolveProjectAssetDataUris([path])).toEqual({ [path]: 'data:image/png;base64,Rmlyc3Q=' });
    await user.click(await within(images).findByRole('button', { name: `Remove ${path}` }));
    await waitFor(() => expect(status()).toContain('Removed assets/images/logo.png.'));
    expect(await resolveProjectAssetDataUris([path])).toEqual({});
    await importFrom('/home/me/second/logo.png');
    expect(await resolveProjectAssetDataUris([path])).toEqual({ [path]: 'data:image/png;base64,U2Vjb25k' });
  });

  it('adds sprite symbols through the icon picker in the chosen variant', async () => {
    const user = userEvent.setup();
    render(<AssetsPanel />);
    await user.selectOptions(screen.getByLabelText('Variant'), 'filled');
    await user.click(screen.getByRole('button', { name: 'Choose symbol…' }));
    const picker = await screen.findByRole('dialog', { name: 'Choose icon' });
    await within(picker).findByText('star');
    expect(within(picker).getByText('filled and outline')).toBeTruthy();
    await user.click(within(picker).getByRole('button', { name: 'Choose star' }));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(projectStore.getState().site.sprite).toEqual([{ name: 'star', variant: 'filled' }]);

    await user.click(screen.getByRole('button', { name: 'Choose symbol…' }));
    await user.click(await screen.findByRole('button', { name: 'Choose star' }));
    expect(status()).toBe('The sprite already carries star (filled).');
    await user.click(screen.getByRole('button', { name: 'Remove star (filled)' }));
    expect(projectStore.getState().site.sprite).toBeUndefined();
  });
});

describe('small functions of the panel', () => {
  it('names a family after its file and keeps ids unique', () => {
    expect(stemOf('/home/me/Maven Pro.woff2')).toBe('Maven Pro');
    expect(stemOf('C:\\type\\Maven.v2.woff2')).toBe('Maven.v2');
    expect(stemOf('/x/.hidden')).toBe('.hidden');
    expect(stemOf('/x/')).toBe('');
    const record = (id: string) => ({ id, family: id, file: '', weight: '400', style: 'normal' as const, licence: '' });
    expect(uniqueFontId('Maven Pro', [])).toBe('maven-pro');
    expect(uniqueFontId('Maven Pro', [record('maven-pro'), record('maven-pro-2')])).toBe('maven-pro-3');
  });
});
