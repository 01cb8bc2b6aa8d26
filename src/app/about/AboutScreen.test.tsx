import { act } from 'react';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

const commands = vi.hoisted(() => ({ fetchAppInfo: vi.fn(), fetchAttribution: vi.fn() }));
vi.mock('../../ipc/siteCommands', () => commands);

import { AboutScreen, ATTRIBUTION_FAILED, FACTS_FAILED } from './AboutScreen';

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

const INFO = {
  name: 'Marlix!',
  version: '0.9.0',
  minimumWebview2: '120.0.0.0',
  release: true,
  webkitVersion: '2.50.6',
  webkitMinimum: '2.40',
};

describe('the About screen', () => {
  let root: Root;
  let host: HTMLElement;
  beforeEach(() => {
    globalThis.IS_REACT_ACT_ENVIRONMENT = true;
    host = document.createElement('div');
    document.body.appendChild(host);
    root = createRoot(host);
  });
  afterEach(() => {
    act(() => root.unmount());
    host.remove();
  });

  async function open(info: Promise<unknown>, attribution: Promise<unknown>, onClose = vi.fn()) {
    commands.fetchAppInfo.mockReturnValue(info);
    commands.fetchAttribution.mockReturnValue(attribution);
    await act(async () => root.render(<AboutScreen onClose={onClose} />));
    return onClose;
  }

  it('waits for both answers, then shows the facts, the web engine and the attribution as text', async () => {
    let answer: (text: string) => void = () => {};
    await open(Promise.resolve(INFO), new Promise((resolve) => (answer = resolve)));
    expect([...host.querySelectorAll('[role=status]')].map((e) => e.textContent)).toEqual([
      'Loading build facts.',
      'Loading attribution.',
    ]);
    expect(document.activeElement?.textContent).toBe('Close');
    await act(async () => answer('# Attribution\n\n- <b>React</b>\n- Inter\n\n---\n\nSome *text*.'));
    const facts = [...host.querySelectorAll('dt, dd')].map((e) => e.textContent);
    expect(facts).toEqual(['Name', 'Marlix!', 'Version', '0.9.0', 'Minimum WebKitGTK', '2.40', 'Release build', 'yes']);
    expect(host.querySelector('.about-engine')?.textContent).toContain('WebKitGTK 2.50.6');
    expect(host.querySelector('.about-attribution h3')?.textContent).toBe('Attribution');
    expect([...host.querySelectorAll('.about-attribution li')].map((e) => e.textContent)).toEqual([
      '<b>React</b>',
      'Inter',
    ]);
    expect(host.querySelector('.about-attribution b')).toBeNull();
    expect(host.querySelectorAll('.about-attribution ul')).toHaveLength(1);
    expect(host.querySelector('.about-attribution hr')).not.toBeNull();
  });

  it.each([
    ['the build facts', false, true, [FACTS_FAILED]],
    ['the attribution', true, false, [ATTRIBUTION_FAILED]],
    ['both', false, false, [FACTS_FAILED, ATTRIBUTION_FAILED]],
  ])('says so when %s cannot be read, instead of loading for ever', async (_name, infoOk, attributionOk, sentences) => {
    const refused = () => Promise.reject(new Error('The command was refused.'));
    await open(infoOk ? Promise.resolve(INFO) : refused(), attributionOk ? Promise.resolve('# A') : refused());
    expect(host.querySelector('[role=status]')).toBeNull();
    expect([...host.querySelectorAll('[role=alert]')].map((e) => e.textContent)).toEqual(sentences);
  });

  it('closes on Escape', async () => {
    const onClose = await open(Promise.resolve(INFO), Promise.resolve('text'));
    act(() => {
      document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }));
    });
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});
