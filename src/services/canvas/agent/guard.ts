// The agent's guard: a small script that runs first in every preview document, before any of the page's own
// scripts (a snippet's inline script can stand anywhere in the markup, well before the agent's place at the end
// of the body). It takes its own copies of every built-in it uses while they are still the engine's, and it
// alone holds the frame's channel to the editor: a message port whose other end it hands the editor in the
// document's first message, before any of the page's scripts has run. The editor takes the reports that change
// it (selections and drops from real pointer events, the editor's keys from real key presses, image sizes it
// measures itself, storage writes) only from that port, and sends its requests only through it. Nothing the
// editor sends carries a secret a page could collect, and a page that calls document.open(), which erases every
// listener of the document and its window, never erases the port's. Reports are built as text from values,
// never through objects a page could have given setters, getters or a toJSON. The measuring agent further down
// the document reaches it through a link that is harmless in any hands: it sends only reports that change
// nothing in the editor.
//
// The page can still lie about its own geometry (anyone in the frame can post those reports); what it cannot
// do is change the editor's store or storage without the user's pointer or keyboard.
//
// Built apart from the editor by scripts/buildAgent.mjs into GUARD_TEXT, a function of the storage seed. Every
// built-in is read once, at the top of runGuard: nothing below may name a global or a prototype's method again.

import type { AgentLink, AgentRequest } from './link';
import { CHANNEL, PORT_HAND_OVER } from './link';
import { PREVIEW_STORAGE_QUOTA_BYTES } from './storageQuota';

/** A method or accessor taken off a prototype, called with its object first. */
type Uncurried<R> = (self: unknown, ...args: unknown[]) => R;

/** A hit: the tagged element's id, the ids from it up, and its box as [id, top, left, width, height]. */
type Hit = [string | null, string[], unknown[] | null];

export function runGuard(seed: unknown): void {
  const W = window;
  const D = document;
  const FP = Function.prototype;
  // uncurry(f)(self, a, b) is f.call(self, a, b) with the engine's own call, whatever the page replaces later.
  const uncurry = FP.bind.bind(FP.call) as <R>(f: (...args: never[]) => R) => Uncurried<R>;
  const gopd = Object.getOwnPropertyDescriptor;
  // Where an engine keeps a field on the instance rather than as an accessor of the prototype, it is read as is.
  function getter<R>(proto: object | null | undefined, name: string): Uncurried<R> {
    const d = proto ? gopd(proto, name) : undefined;
    return d && typeof d.get === 'function'
      ? uncurry(d.get as () => R)
      : (o: unknown) => (o as Record<string, R>)[name];
  }
  function method<R>(proto: object | null | undefined, name: string): Uncurried<R> {
    const f: unknown = proto ? (proto as Record<string, unknown>)[name] : undefined;
    return typeof f === 'function'
      ? uncurry(f as () => R)
      : (o: unknown, a?: unknown, b?: unknown) => (o as Record<string, (a: unknown, b: unknown) => R>)[name](a, b);
  }
  const defineProperty = Object.defineProperty;
  const create = Object.create;
  const freeze = Object.freeze;
  const setProto = Object.setPrototypeOf as <T>(o: T, proto: null) => T;
  const ownKeys = Object.keys;
  const toNum = Number;
  // Arrays written after the page has run have no prototype, so no setter on Array.prototype sees a write.
  function list<T>(): T[] {
    return setProto([] as T[], null);
  }
  const isArray = Array.isArray;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const toStr = String;
  const isFiniteNumber = Number.isFinite;
  const floor = Math.floor;
  const DOMExc = DOMException;
  const later = setTimeout;
  const parentWindow = W.parent;
  const post = FP.bind.call(parentWindow.postMessage, parentWindow) as (
    message: string,
    target: string,
    transfer?: Transferable[],
  ) => void;
  // The channel: one end handed over below, the other kept in this closure only.
  const channel = new MessageChannel();
  const port = channel.port1;
  const portPost = FP.bind.call(port.postMessage, port) as (message: string) => void;
  const listen = uncurry(W.addEventListener) as (
    target: Window,
    type: string,
    fn: (e: never) => void,
    capture: boolean,
  ) => void;
  const listenNode = method<void>(EventTarget.prototype, 'addEventListener') as (
    target: Document,
    type: string,
    fn: (e: Event) => void,
    capture: boolean,
  ) => void;
  const sourceOf = getter<MessageEventSource | null>(MessageEvent.prototype, 'source');
  const dataOf = getter<unknown>(MessageEvent.prototype, 'data');
  const stopAll = method<void>(Event.prototype, 'stopImmediatePropagation');
  const cancel = method<void>(Event.prototype, 'preventDefault');
  const targetOf = getter<EventTarget | null>(Event.prototype, 'target');
  const clientX = getter<number>(MouseEvent.prototype, 'clientX');
  const clientY = getter<number>(MouseEvent.prototype, 'clientY');
  const shiftOf = getter<boolean>(MouseEvent.prototype, 'shiftKey');
  const K = KeyboardEvent.prototype;
  const keyOf = getter<string>(K, 'key');
  const keyShift = getter<boolean>(K, 'shiftKey');
  const keyCtrl = getter<boolean>(K, 'ctrlKey');
  const keyMeta = getter<boolean>(K, 'metaKey');
  const keyAlt = getter<boolean>(K, 'altKey');
  const keyRepeat = getter<boolean>(K, 'repeat');
  const pathOf = method<EventTarget[]>(Event.prototype, 'composedPath');
  const editableOf = getter<boolean>(HTMLElement.prototype, 'isContentEditable');
  const transferOf = getter<DataTransfer | null>(W.DragEvent && DragEvent.prototype, 'dataTransfer');
  const getData = method<string>(W.DataTransfer && DataTransfer.prototype, 'getData');
  const fromPoint = method<Element | null>(Document.prototype, 'elementFromPoint');
  const selectAll = method<NodeList>(Document.prototype, 'querySelectorAll');
  const listLength = getter<number>(NodeList.prototype, 'length');
  const listItem =
    typeof NodeList.prototype.item === 'function'
      ? method<Node>(NodeList.prototype, 'item')
      : (l: unknown, i?: unknown) => (l as Record<number, Node>)[i as number];
  const attr = method<string | null>(Element.prototype, 'getAttribute');
  const tagName = getter<string>(Element.prototype, 'tagName');
  const parentOf = getter<Node | null>(Node.prototype, 'parentNode');
  const typeOf = getter<number>(Node.prototype, 'nodeType');
  const boundsOf = method<DOMRectReadOnly>(Element.prototype, 'getBoundingClientRect');
  const R = W.DOMRectReadOnly ? DOMRectReadOnly.prototype : W.DOMRect ? DOMRect.prototype : null;
  const rTop = getter<number>(R, 'top');
  const rLeft = getter<number>(R, 'left');
  const rWidth = getter<number>(R, 'width');
  const rHeight = getter<number>(R, 'height');
  const naturalW = getter<number>(HTMLImageElement.prototype, 'naturalWidth');
  const naturalH = getter<number>(HTMLImageElement.prototype, 'naturalHeight');
  const weakGet = method<string | undefined>(WeakMap.prototype, 'get');
  const weakSet = method<void>(WeakMap.prototype, 'set');
  const reported = new WeakMap<object, string>();

  const MIME = 'application/x-quindel-library-snippet';
  const handlers = list<(req: AgentRequest) => void>();
  try {
    const me = D.currentScript;
    if (me && me.parentNode) me.parentNode.removeChild(me);
  } catch {
    // kept
  }

  // ---- messages as text -------------------------------------------------------------------------------------
  // Every value is the guard's own: strings, numbers, booleans, null and arrays of them or of rectangles.
  function json(v: unknown): string {
    if (v === null || v === undefined) return 'null';
    const t = typeof v;
    if (t === 'string' || t === 'boolean') return stringify(v);
    if (t === 'number') return isFiniteNumber(v) ? stringify(v) : 'null';
    if (isArray(v)) {
      let s = '[';
      for (let i = 0; i < v.length; i++) s += (i > 0 ? ',' : '') + json(v[i]);
      return s + ']';
    }
    return 'null';
  }
  function rectJson(r: unknown[] | null): string {
    if (r === null) return 'null';
    return (
      '{"id":' +
      json(r[0]) +
      ',"top":' +
      json(r[1]) +
      ',"left":' +
      json(r[2]) +
      ',"width":' +
      json(r[3]) +
      ',"height":' +
      json(r[4]) +
      '}'
    );
  }
  function postText(body: string): void {
    try {
      post('{"channel":"' + CHANNEL + '",' + body + '}', '*');
    } catch {
      // the editor is gone
    }
  }
  /** A report that changes the editor: over the channel alone (the port keeps it until the editor listens). */
  function postGuarded(body: string): void {
    try {
      portPost('{"channel":"' + CHANNEL + '",' + body + '}');
    } catch {
      // the editor is gone
    }
  }

  // ---- hits, from the engine's own functions -----------------------------------------------------------------
  function hitAt(x: number, y: number): Hit {
    let node: Node | null = null;
    try {
      node = fromPoint(D, x, y);
    } catch {
      node = null;
    }
    const path = list<string>();
    let n = 0;
    let tagged: Node | null = null;
    for (let at = node; at !== null; at = parentOf(at)) {
      if (typeOf(at) !== 1) continue;
      const id = attr(at, 'data-el-id');
      if (id === null) continue;
      if (tagged === null) tagged = at;
      path[n] = id;
      n += 1;
    }
    let rect: unknown[] | null = null;
    if (tagged !== null) {
      const b = boundsOf(tagged);
      rect = setProto([attr(tagged, 'data-el-id'), rTop(b), rLeft(b), rWidth(b), rHeight(b)], null);
    }
    return setProto<Hit>([tagged === null ? null : attr(tagged, 'data-el-id'), path, rect], null);
  }

  function naturalSizes(): void {
    const images = selectAll(D, 'img[data-el-id]');
    const count = listLength(images);
    let body = '';
    let any = false;
    for (let i = 0; i < count; i++) {
      const img = listItem(images, i);
      const w = naturalW(img);
      const h = naturalH(img);
      if (!w || !h) continue;
      const size = w + 'x' + h;
      if (weakGet(reported, img) === size) continue;
      weakSet(reported, img, size);
      body +=
        (any ? ',' : '') +
        '{"id":' +
        json(attr(img, 'data-el-id')) +
        ',"naturalWidth":' +
        json(w) +
        ',"naturalHeight":' +
        json(h) +
        '}';
      any = true;
    }
    if (any) postGuarded('"kind":"natural-size","sizes":[' + body + ']');
  }
  let sizesTimer: ReturnType<typeof setTimeout> | null = null;
  function naturalSizesSoon(): void {
    if (sizesTimer !== null) return;
    sizesTimer = later(() => {
      sizesTimer = null;
      naturalSizes();
    }, 50);
  }

  // ---- the editor's requests ---------------------------------------------------------------------------------
  function take(data: unknown, event: MessageEvent | null): void {
    if (typeof data !== 'string') return;
    let req: Record<string, unknown>;
    try {
      req = parse(data) as Record<string, unknown>;
    } catch {
      return;
    }
    if (req === null || typeof req !== 'object' || isArray(req)) return;
    // Own fields only from here on: nothing the page put on Object.prototype is ever asked for.
    setProto(req, null);
    if (req.channel !== CHANNEL) return;
    // The editor's requests are the guard's alone: no page listener that came after the guard's ever sees them.
    if (event !== null) stopAll(event);
    for (let h = 0; h < handlers.length; h++) {
      try {
        handlers[h](req);
      } catch {
        // a request the page's state cannot answer
      }
    }
  }
  // The editor's requests come over the channel; the shell's start-up ping, sent before it knows the channel,
  // comes to the window.
  port.onmessage = (event: MessageEvent) => take(dataOf(event), null);
  listen(
    W,
    'message',
    (event: MessageEvent) => {
      if (sourceOf(event) !== parentWindow) return;
      take(dataOf(event), event);
    },
    true,
  );
  // The document's first message: the editor takes the first hand-over of each frame it loads, and no other.
  try {
    post(PORT_HAND_OVER, '*', [channel.port2]);
  } catch {
    // the editor is gone
  }

  // ---- reports from the user's own pointer -------------------------------------------------------------------
  listen(
    W,
    'click',
    (e: MouseEvent) => {
      if (!e.isTrusted) return;
      const hit = hitAt(clientX(e), clientY(e));
      postGuarded(
        '"kind":"select","id":' + json(hit[0]) + ',"path":' + json(hit[1]) + ',"shift":' + json(!!shiftOf(e)),
      );
    },
    true,
  );
  // ---- the editor's keys -------------------------------------------------------------------------------------
  // Focus stays in the frame after a click on the canvas, so the keys the editor answers (undo, redo, a version,
  // Escape, the selection's arrows and its menu) are handed on from here, before any of the page's own listeners
  // can cancel or stop them. Keys typed into the page's own fields stay the page's; Ctrl+S is the editor's even
  // there, as it is in the editor's own fields.
  function editorKey(e: KeyboardEvent): 'edit' | 'save' | null {
    const key = keyOf(e);
    const ctrl = keyCtrl(e) || keyMeta(e);
    const alt = keyAlt(e);
    const shift = keyShift(e);
    if (typeof key !== 'string' || alt) return null;
    if (ctrl) {
      const k = key.length === 1 ? key.toLowerCase() : '';
      if (k === 'z' || k === 'y') return 'edit';
      if (k === 's' && !shift) return 'save';
      return null;
    }
    if (key === 'Escape' || key === 'ArrowLeft' || key === 'ArrowRight' || key === 'ArrowUp' || key === 'ArrowDown')
      return 'edit';
    // The menu key and Shift+F10 open the selected element's menu.
    if (key === 'ContextMenu' || (key === 'F10' && shift)) return 'edit';
    return null;
  }
  function typingIn(e: KeyboardEvent): boolean {
    let at: EventTarget | null | undefined = null;
    try {
      at = pathOf(e)[0];
    } catch {
      at = targetOf(e);
    }
    if (at === null || at === undefined || typeOf(at) !== 1) return false;
    const tag = tagName(at);
    if (tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT') return true;
    try {
      return editableOf(at) === true;
    } catch {
      return false;
    }
  }
  listen(
    W,
    'keydown',
    (e: KeyboardEvent) => {
      if (!e.isTrusted) return;
      const what = editorKey(e);
      if (what === null || (what === 'edit' && typingIn(e))) return;
      // The editor answers it: the frame neither scrolls nor undoes its own editing for it.
      cancel(e);
      postGuarded(
        '"kind":"key","key":' +
          json(keyOf(e)) +
          ',"shift":' +
          json(!!keyShift(e)) +
          ',"ctrl":' +
          json(!!keyCtrl(e)) +
          ',"meta":' +
          json(!!keyMeta(e)) +
          ',"repeat":' +
          json(!!keyRepeat(e)),
      );
    },
    true,
  );
  listen(
    W,
    'drop',
    (e: DragEvent) => {
      cancel(e);
      if (!e.isTrusted) return;
      const x = clientX(e);
      const y = clientY(e);
      const hit = hitAt(x, y);
      let payload: string | null = null;
      try {
        const dt = transferOf(e);
        payload = dt ? getData(dt, MIME) : null;
      } catch {
        payload = null;
      }
      postGuarded(
        '"kind":"drop","x":' +
          json(x) +
          ',"y":' +
          json(y) +
          ',"id":' +
          json(hit[0]) +
          ',"path":' +
          json(hit[1]) +
          ',"rect":' +
          rectJson(hit[2]) +
          ',"payload":' +
          json(typeof payload === 'string' && payload !== '' ? payload : null),
      );
    },
    true,
  );
  // A load at an element never reaches the window.
  listenNode(
    D,
    'load',
    (e) => {
      const t = targetOf(e);
      // Any load, even one the page fakes: the guard measures the sizes itself.
      if (t !== null && typeOf(t) === 1 && tagName(t) === 'IMG') naturalSizesSoon();
    },
    true,
  );

  // ---- the page's local storage ------------------------------------------------------------------------------
  // A sandboxed frame has no storage of its own: this one starts from the editor's copy, keeps writes within a
  // browser's quota (past it setItem throws as a browser does), and reports each write.
  const QUOTA = PREVIEW_STORAGE_QUOTA_BYTES;
  let existing: Storage | null | undefined = null;
  try {
    existing = W.localStorage;
  } catch {
    existing = null;
  }
  if (existing === undefined || existing === null) {
    let values = create(null) as Record<string, string | undefined>;
    let order = list<string>();
    let used = 0;
    const put = (key: string, value: string): void => {
      if (values[key] === undefined) order[order.length] = key;
      values[key] = value;
    };
    if (seed !== null && typeof seed === 'object') {
      const seedKeys = ownKeys(seed);
      for (let s = 0; s < seedKeys.length; s++) {
        const sk = toStr(seedKeys[s]);
        const sv = toStr((seed as Record<string, unknown>)[seedKeys[s]]);
        const cost = (sk.length + sv.length) * 2;
        if (used + cost > QUOTA) continue;
        used += cost;
        put(sk, sv);
      }
    }
    const drop = (key: string): void => {
      const kept = list<string>();
      let k = 0;
      for (let i = 0; i < order.length; i++)
        if (order[i] !== key) {
          kept[k] = order[i];
          k += 1;
        }
      order = kept;
      delete values[key];
    };
    const storage = create(null) as Record<string, unknown>;
    storage.getItem = (key: unknown): string | null => {
      const v = values[toStr(key)];
      return v === undefined ? null : v;
    };
    storage.setItem = (rawKey: unknown, rawValue: unknown): void => {
      const key = toStr(rawKey);
      const value = toStr(rawValue);
      const old = values[key];
      const next = used - (old === undefined ? 0 : (key.length + old.length) * 2) + (key.length + value.length) * 2;
      if (next > QUOTA) {
        throw new DOMExc(
          "Failed to set the value of '" +
            (key.length > 64 ? key.slice(0, 64) + '…' : key) +
            "': the preview's storage would exceed its quota of 5 MiB.",
          'QuotaExceededError',
        );
      }
      used = next;
      put(key, value);
      postGuarded('"kind":"storage","op":"set","key":' + json(key) + ',"value":' + json(value));
    };
    storage.removeItem = (rawKey: unknown): void => {
      const key = toStr(rawKey);
      const old = values[key];
      if (old !== undefined) {
        used -= (key.length + old.length) * 2;
        drop(key);
      }
      postGuarded('"kind":"storage","op":"remove","key":' + json(key) + ',"value":null');
    };
    storage.clear = (): void => {
      values = create(null) as Record<string, string | undefined>;
      order = list<string>();
      used = 0;
      postGuarded('"kind":"storage","op":"clear","key":null,"value":null');
    };
    storage.key = (index: unknown): string | null => {
      const n = toNum(index);
      if (!isFiniteNumber(n) || n < 0 || n >= order.length) return null;
      return order[floor(n)];
    };
    defineProperty(storage, 'length', { get: () => order.length });
    freeze(storage);
    try {
      defineProperty(W, 'localStorage', { configurable: true, writable: false, value: storage });
    } catch {
      // the window refused the property
    }
  }

  // ---- the agent's link ----------------------------------------------------------------------------------------
  // Harmless in any hands: the editor's requests (the page's own content), the post of a text to the window
  // (what anyone in the frame can post anyway, through a post the page cannot have replaced), and the reports
  // over the channel whose content the guard decides itself.
  const link = create(null) as AgentLink;
  link.listen = (fn) => {
    if (typeof fn === 'function') handlers[handlers.length] = fn;
  };
  link.send = (text) => {
    if (typeof text !== 'string') return;
    try {
      post(text, '*');
    } catch {
      // the editor is gone
    }
  };
  link.sizes = () => {
    try {
      naturalSizes();
    } catch {
      // a page without images
    }
  };
  link.ready = () => {
    // To the window as well, for the shell's start-up ping, which hears the window alone.
    postText('"kind":"ready"');
    postGuarded('"kind":"ready"');
  };
  link.askSheet = (requestId) => {
    if (typeof requestId !== 'number' || !isFiniteNumber(requestId)) return;
    postGuarded('"kind":"sheet-wanted","requestId":' + json(requestId));
  };
  freeze(link);
  try {
    defineProperty(W, '__mxAgentLink', { configurable: true, value: link });
  } catch {
    // refused
  }
}
