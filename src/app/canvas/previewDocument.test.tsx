import { act } from 'react';
import { flushSync } from 'react-dom';
import { createRoot, type Root } from 'react-dom/client';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import { installFakeShell, type FakeShell } from '../../ipc/fakeShell';
import {
  clearPreviewDocumentRegistry,
  createPreviewFrameSlot,
  notifyPreviewDocumentReady,
  previewProtocolBase,
  releasePreviewFrameSlot,
  usePreviewDocumentUrl,
  type PreviewFrameSlot,
} from './previewDocument';

declare global {
  var IS_REACT_ACT_ENVIRONMENT: boolean | undefined;
}

/** A host that numbers registrations like the real one and records evictions. */
function fakeHost(fake: FakeShell) {
  let next = 0;
  const evicted: string[] = [];
  fake.answer('preview_register', () => `doc-${next++}`);
  fake.answer('preview_evict', (args) => {
    evicted.push(String(args.id));
    return null;
  });
  return { evicted, registrations: () => fake.invocations.filter((i) => i.name === 'preview_register').length };
}

function Frame({ text, slot, out }: { text: string; slot: PreviewFrameSlot; out: { url: string | null } }) {
  out.url = usePreviewDocumentUrl(text, slot);
  return null;
}

describe('preview documents', () => {
  let root: Root;
  let fake: FakeShell | null = null;
  beforeEach(() => {
    globalThis.IS_REACT_ACT_ENVIRONMENT = true;
    clearPreviewDocumentRegistry();
    root = createRoot(document.createElement('div'));
  });
  afterEach(() => {
    act(() => root.unmount());
    fake?.uninstall();
    fake = null;
  });

  const flush = () =>
    act(async () => {
      await Promise.resolve();
      await Promise.resolve();
    });

  it('writes the preview address for the platform', () => {
    expect(previewProtocolBase('Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15')).toBe('mxpreview://localhost');
    expect(previewProtocolBase('Mozilla/5.0 (Windows NT 10.0; Win64; x64) Edg/120')).toBe('http://mxpreview.localhost');
  });

  it('answers null and calls nothing without the application shell', async () => {
    const out = { url: 'x' as string | null };
    await act(async () => root.render(<Frame text="<p>a</p>" slot={createPreviewFrameSlot()} out={out} />));
    await flush();
    expect(out.url).toBeNull();
  });

  it('shares one registration between frames, keeps each frame its document until it is ready, and registers an evicted text again', async () => {
    fake = installFakeShell();
    const host = fakeHost(fake);
    const canvas = createPreviewFrameSlot();
    const device = createPreviewFrameSlot();
    const a = { url: null as string | null };
    const b = { url: null as string | null };
    const render = (canvasText: string, deviceText: string) =>
      act(async () =>
        root.render(
          <>
            <Frame text={canvasText} slot={canvas} out={a} />
            <Frame text={deviceText} slot={device} out={b} />
          </>,
        ),
      );
    await render('one', 'one');
    await flush();
    expect(host.registrations()).toBe(1);
    expect(a.url).toBe('mxpreview://localhost/doc-0.html');
    expect(b.url).toBe('mxpreview://localhost/doc-0.html');

    // The canvas moves on; the device view still shows doc-0 and has not loaded anything new.
    await render('two', 'one');
    await flush();
    expect(a.url).toBe('mxpreview://localhost/doc-1.html');
    notifyPreviewDocumentReady(canvas);
    await flush();
    expect(host.evicted).toEqual([]);

    // Both move on; doc-0 goes only once the device view reports ready on its replacement.
    await render('two', 'two');
    await flush();
    expect(b.url).toBe('mxpreview://localhost/doc-1.html');
    expect(host.registrations()).toBe(2);
    notifyPreviewDocumentReady(canvas);
    await flush();
    expect(host.evicted).toEqual([]);
    notifyPreviewDocumentReady(device);
    await flush();
    expect(host.evicted).toEqual(['doc-0']);

    // An undo brings the first text back: it was evicted, so it registers anew under a new id.
    await render('one', 'two');
    await flush();
    expect(a.url).toBe('mxpreview://localhost/doc-2.html');
    expect(host.registrations()).toBe(3);

    // A frame that goes away lets its documents go once no other frame needs them.
    releasePreviewFrameSlot(device);
    await flush();
    expect(host.evicted).toEqual(['doc-0']);
    notifyPreviewDocumentReady(canvas);
    await flush();
    expect(host.evicted).toEqual(['doc-0', 'doc-1']);
  });

  it('never hands out an id evicted between its lookup and its arrival', async () => {
    fake = installFakeShell();
    const host = fakeHost(fake);
    const slot = createPreviewFrameSlot();
    const out = { url: null as string | null };
    await act(async () => root.render(<Frame text="home" slot={slot} out={out} />));
    await flush();
    expect(out.url).toBe('mxpreview://localhost/doc-0.html');
    await act(async () => root.render(<Frame text="large" slot={slot} out={out} />));
    await flush();
    expect(out.url).toBe('mxpreview://localhost/doc-1.html');
    // Back to the first page at once: its id is looked up in the render, and the large page's frame reports
    // ready (evicting what it replaced, the first page's id) before that id reaches the frame.
    await act(async () => {
      flushSync(() => root.render(<Frame text="home" slot={slot} out={out} />));
      notifyPreviewDocumentReady(slot);
    });
    await flush();
    expect(host.evicted).toEqual(['doc-0']);
    expect(out.url).toBe('mxpreview://localhost/doc-2.html');
    expect(host.registrations()).toBe(3);
  });

  it('keeps the previous address while a registration is in flight and answers null after a failure', async () => {
    fake = installFakeShell();
    fakeHost(fake);
    const slot = createPreviewFrameSlot();
    const out = { url: null as string | null };
    await act(async () => root.render(<Frame text="a" slot={slot} out={out} />));
    await flush();
    expect(out.url).toBe('mxpreview://localhost/doc-0.html');
    let release: (id: string) => void = () => undefined;
    fake.answer('preview_register', () => new Promise<string>((resolve) => (release = resolve)));
    await act(async () => root.render(<Frame text="b" slot={slot} out={out} />));
    expect(out.url).toBe('mxpreview://localhost/doc-0.html');
    await act(async () => release('doc-9'));
    await flush();
    expect(out.url).toBe('mxpreview://localhost/doc-9.html');
    fake.refuse('preview_register', 'no room');
    await act(async () => root.render(<Frame text="c" slot={slot} out={out} />));
    await flush();
    expect(out.url).toBeNull();
  });
});
