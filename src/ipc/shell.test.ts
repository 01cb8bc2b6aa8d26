import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeShell, type FakeShell } from './fakeShell';
import { destroyWindow, openDialog } from './shell';

describe('shell facilities without the shell', () => {
  it('answer a dialog as cancelled and destroy nothing', async () => {
    await expect(openDialog({ directory: true, title: 'Choose the export folder' })).resolves.toBeNull();
    await expect(destroyWindow()).resolves.toBeUndefined();
  });
});

describe('shell facilities with the shell', () => {
  let shell: FakeShell;
  beforeEach(() => {
    shell = installFakeShell();
  });
  afterEach(() => shell.uninstall());

  it('sends the dialog options, leaving out what was not given', async () => {
    shell.answer('dialog.open', () => '/home/me/site');
    await openDialog({ directory: true, title: 'Choose the export folder' });
    await openDialog({ multiple: true, filters: [{ name: 'Images', extensions: ['png', 'webp'] }] });
    await openDialog();
    expect(shell.facilityCalls).toStrictEqual([
      { op: 'dialog.open', args: { directory: true, multiple: false, title: 'Choose the export folder' } },
      {
        op: 'dialog.open',
        args: { directory: false, multiple: true, filters: [{ name: 'Images', extensions: ['png', 'webp'] }] },
      },
      { op: 'dialog.open', args: { directory: false, multiple: false } },
    ]);
  });

  it.each([
    ['a path', false, '/home/me/a.png', '/home/me/a.png'],
    ['a cancel', false, null, null],
    ['a list to a single choice', false, ['/a', '/b'], '/a'],
    ['a list', true, ['/a', 7, '/b'], ['/a', '/b']],
    ['one path to a multiple choice', true, '/a', ['/a']],
    ['an empty list', true, [], null],
    ['something else', false, { path: '/a' }, null],
  ])('reads %s', async (_label, multiple, answer, expected) => {
    shell.answer('dialog.open', () => answer);
    await expect(openDialog({ multiple })).resolves.toEqual(expected);
  });

  it('passes a dialog failure through with its text', async () => {
    shell.refuse('dialog.open', 'The file chooser could not be shown.');
    await expect(openDialog({ directory: true })).rejects.toThrow(new Error('The file chooser could not be shown.'));
  });

  it('destroys the window through the shell', async () => {
    await destroyWindow();
    expect(shell.facilityCalls).toStrictEqual([{ op: 'window.destroy', args: {} }]);
  });
});
