// The agent's answers to the editor's requests, and the reports it sends of itself (scrolls, the pointer while
// the editor watches it, drags over the page).

import { openLiveBox } from './liveBox';
import type { AgentLink, AgentRequest, Send } from './link';
import { quietBrokenMediaAlways } from './media';
import { openPatches } from './patch';
import { openSheets } from './sheets';

function tagOf(start: Node | null): Element | null {
  let node = start;
  while (node && node.nodeType !== 1) node = node.parentNode;
  let el = node as Element | null;
  while (el && !(el.getAttribute && el.getAttribute('data-el-id') !== null)) el = el.parentElement;
  return el || null;
}

function ancestry(start: Node | null): string[] {
  const path: string[] = [];
  let node = start;
  while (node && node.nodeType !== 1) node = node.parentNode;
  let el = node as Element | null;
  while (el) {
    const id = el.getAttribute && el.getAttribute('data-el-id');
    if (id !== null && id !== undefined) path.push(id);
    el = el.parentElement;
  }
  return path;
}

function boxOf(el: Element): { id: string | null; top: number; left: number; width: number; height: number } {
  const r = el.getBoundingClientRect();
  return { id: el.getAttribute('data-el-id'), top: r.top, left: r.left, width: r.width, height: r.height };
}

function hitAt(x: number, y: number): { id: string | null; path: string[]; rect: ReturnType<typeof boxOf> | null } {
  const node = document.elementFromPoint(x, y);
  if (!node) return { id: null, path: [], rect: null };
  const tagged = tagOf(node);
  if (!tagged) return { id: null, path: ancestry(node), rect: null };
  return { id: tagged.getAttribute('data-el-id'), path: ancestry(node), rect: boxOf(tagged) };
}

function overflowReading(): { scrollWidth: number; scrollHeight: number; clientWidth: number; clientHeight: number } {
  const root = document.documentElement;
  const body = document.body;
  return {
    scrollWidth: body ? Math.max(root.scrollWidth, body.scrollWidth) : root.scrollWidth,
    scrollHeight: body ? Math.max(root.scrollHeight, body.scrollHeight) : root.scrollHeight,
    clientWidth: root.clientWidth,
    clientHeight: root.clientHeight,
  };
}

/** Starts answering the editor over the link. */
export function startAnswering(link: AgentLink, send: Send): void {
  const live = openLiveBox();
  const sheets = openSheets(link, send, live.clear);
  const patches = openPatches(sheets, live.clear);

  let scrollScheduled = false;
  window.addEventListener(
    'scroll',
    () => {
      if (scrollScheduled) return;
      scrollScheduled = true;
      requestAnimationFrame(() => {
        scrollScheduled = false;
        send({ kind: 'scroll-position', requestId: 0, top: window.scrollY || 0, left: window.scrollX || 0 });
      });
    },
    { passive: true },
  );

  let watching = false;
  let lastSent = 0;
  let trailing: ReturnType<typeof setTimeout> | null = null;
  let lastMove: { clientX: number; clientY: number; ctrlKey: boolean } | null = null;
  function sendPointer(): void {
    if (!lastMove) return;
    lastSent = Date.now();
    send({ kind: 'pointer', x: lastMove.clientX, y: lastMove.clientY, ctrlKey: !!lastMove.ctrlKey });
  }
  window.addEventListener(
    'mousemove',
    (e) => {
      if (!watching) return;
      lastMove = { clientX: e.clientX, clientY: e.clientY, ctrlKey: e.ctrlKey };
      if (Date.now() - lastSent < 40) {
        if (trailing === null) {
          trailing = setTimeout(() => {
            trailing = null;
            sendPointer();
          }, 50);
        }
        return;
      }
      sendPointer();
    },
    true,
  );

  function answer(req: AgentRequest): void {
    const kind = req.kind;
    const id = req.requestId;
    if (kind === 'geometry') {
      const ids = Array.isArray(req.ids) && req.ids.length > 0 ? new Set<unknown>(req.ids) : null;
      const rects = [];
      const all = document.querySelectorAll('[data-el-id]');
      for (let i = 0; i < all.length; i++) {
        if (ids === null || ids.has(all[i].getAttribute('data-el-id'))) rects.push(boxOf(all[i]));
      }
      send({ kind: 'geometry', requestId: id, rects });
    } else if (kind === 'hit-test') {
      const hit = hitAt(Number(req.x), Number(req.y));
      send({ kind: 'hit-test', requestId: id, id: hit.id, path: hit.path });
    } else if (kind === 'overflow') {
      const o = overflowReading();
      send({
        kind: 'overflow',
        requestId: id,
        scrollWidth: o.scrollWidth,
        clientWidth: o.clientWidth,
        scrollHeight: o.scrollHeight,
        clientHeight: o.clientHeight,
      });
    } else if (kind === 'restore-scroll') {
      window.scrollTo(Number(req.left) || 0, Number(req.top) || 0);
      send({ kind: 'scroll-position', requestId: id, top: window.scrollY || 0, left: window.scrollX || 0 });
    } else if (kind === 'scroll-to') {
      const wanted = String(req.id).split('"').join('');
      const target = document.querySelector('[data-el-id="' + wanted + '"]');
      if (target) target.scrollIntoView({ block: 'nearest', inline: 'nearest' });
      send({ kind: 'scrolled', requestId: id, id: target ? req.id : null });
    } else if (kind === 'pointer-watch') {
      watching = req.enabled === true;
    } else if (kind === 'ping') {
      link.ready();
    } else if (kind === 'restyle') {
      // Behind a refused change list the page no longer shows what this edit was worked out from.
      const ok = patches.refused() === null && sheets.takes(req);
      // An edit waiting for its sheet is answered when that comes.
      if (ok && !sheets.take(req)) return;
      if (ok) live.clear();
      send({ kind: 'restyled', requestId: id, ok });
    } else if (kind === 'sheet') {
      sheets.takeAnswered(req);
    } else if (kind === 'insert') {
      send({ kind: 'inserted', requestId: id, ok: patches.refused() === null && patches.insert(req) });
    } else if (kind === 'patch') {
      const why = patches.apply(req);
      send({ kind: 'patched', requestId: id, ok: why === null, reason: why });
    } else if (kind === 'live-box') {
      live.hold(req.id, req.box);
    }
  }
  link.listen((req) => {
    answer(req);
  });

  document.addEventListener('dragover', (e) => {
    e.preventDefault();
    const hit = hitAt(e.clientX, e.clientY);
    send({ kind: 'drag-over', x: e.clientX, y: e.clientY, id: hit.id, path: hit.path, rect: hit.rect });
  });
  document.addEventListener('dragleave', (e) => {
    if (!e.relatedTarget) send({ kind: 'drag-leave' });
  });
  quietBrokenMediaAlways();
}
