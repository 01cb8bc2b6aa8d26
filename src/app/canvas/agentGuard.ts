// The agent's guard: a small script that runs first in every preview document, before any of the page's own
// scripts (a snippet's inline script can stand anywhere in the markup, well before the agent's place at the end
// of the body). It takes its own copies of every built-in it uses while they are still the engine's, and it
// alone holds the frame's token: it hears the editor's requests first, keeps their token and hands them on
// without it, and it alone sends the reports that change the editor (selections and drops from real pointer
// events, the editor's keys from real key presses, image sizes it measures itself, storage writes), built as
// text from values, never through objects a page could have given setters, getters or a toJSON. The measuring
// agent further down the document reaches it through a link that is harmless in any hands: it sends only
// reports that change nothing in the editor.
//
// The page can still lie about its own geometry (anyone in the frame can post those reports); what it cannot
// do is change the editor's store or storage without the user's pointer or keyboard.

/** The most a preview's storage holds, in bytes of UTF-16 text (keys and values), as a browser's local storage. */
export const PREVIEW_STORAGE_QUOTA_BYTES = 5 * 1024 * 1024;

/** Bytes a key and its value take against the quota. */
export function storageEntryBytes(key: string, value: string): number {
  return (key.length + value.length) * 2;
}

/** The guard, as a function of the storage seed: the spliced script calls it with the seed's JSON. */
export const GUARD_SOURCE = `(function (seed) {
  'use strict';
  var W = window, D = document;
  var FP = Function.prototype;
  // uncurry(f)(self, a, b) is f.call(self, a, b) with the engine's own call, whatever the page replaces later.
  var uncurry = FP.bind.bind(FP.call);
  var gopd = Object.getOwnPropertyDescriptor;
  // Where an engine keeps a field on the instance rather than as an accessor of the prototype, it is read as is.
  function getter(proto, name) {
    var d = proto ? gopd(proto, name) : undefined;
    return d && typeof d.get === 'function' ? uncurry(d.get) : function (o) { return o[name]; };
  }
  function method(proto, name) {
    var f = proto ? proto[name] : undefined;
    return typeof f === 'function' ? uncurry(f) : function (o, a, b) { return o[name](a, b); };
  }
  var defineProperty = Object.defineProperty, create = Object.create, freeze = Object.freeze;
  var setProto = Object.setPrototypeOf, ownKeys = Object.keys, toNum = Number;
  // Arrays written after the page has run have no prototype, so no setter on Array.prototype sees a write.
  function list() { return setProto([], null); }
  var isArray = Array.isArray, stringify = JSON.stringify, parse = JSON.parse, toStr = String;
  var isFiniteNumber = Number.isFinite, floor = Math.floor, now = Date.now;
  var DOMExc = DOMException, later = setTimeout;
  var parentWindow = W.parent;
  var post = FP.bind.call(parentWindow.postMessage, parentWindow);
  var listen = uncurry(W.addEventListener), listenNode = method(EventTarget.prototype, 'addEventListener');
  var sourceOf = getter(MessageEvent.prototype, 'source');
  var dataOf = getter(MessageEvent.prototype, 'data');
  var stopAll = method(Event.prototype, 'stopImmediatePropagation');
  var cancel = method(Event.prototype, 'preventDefault');
  var targetOf = getter(Event.prototype, 'target');
  var clientX = getter(MouseEvent.prototype, 'clientX'), clientY = getter(MouseEvent.prototype, 'clientY');
  var shiftOf = getter(MouseEvent.prototype, 'shiftKey');
  var K = KeyboardEvent.prototype;
  var keyOf = getter(K, 'key'), keyShift = getter(K, 'shiftKey'), keyCtrl = getter(K, 'ctrlKey');
  var keyMeta = getter(K, 'metaKey'), keyAlt = getter(K, 'altKey'), keyRepeat = getter(K, 'repeat');
  var pathOf = method(Event.prototype, 'composedPath');
  var editableOf = getter(HTMLElement.prototype, 'isContentEditable');
  var transferOf = getter(W.DragEvent && DragEvent.prototype, 'dataTransfer');
  var getData = method(W.DataTransfer && DataTransfer.prototype, 'getData');
  var fromPoint = method(Document.prototype, 'elementFromPoint');
  var selectAll = method(Document.prototype, 'querySelectorAll');
  var listLength = getter(NodeList.prototype, 'length');
  var listItem = typeof NodeList.prototype.item === 'function' ? method(NodeList.prototype, 'item') : function (l, i) { return l[i]; };
  var attr = method(Element.prototype, 'getAttribute');
  var tagName = getter(Element.prototype, 'tagName');
  var parentOf = getter(Node.prototype, 'parentNode'), typeOf = getter(Node.prototype, 'nodeType');
  var boundsOf = method(Element.prototype, 'getBoundingClientRect');
  var R = W.DOMRectReadOnly ? DOMRectReadOnly.prototype : W.DOMRect ? DOMRect.prototype : null;
  var rTop = getter(R, 'top'), rLeft = getter(R, 'left'), rWidth = getter(R, 'width'), rHeight = getter(R, 'height');
  var naturalW = getter(HTMLImageElement.prototype, 'naturalWidth');
  var naturalH = getter(HTMLImageElement.prototype, 'naturalHeight');
  var weakGet = method(WeakMap.prototype, 'get'), weakSet = method(WeakMap.prototype, 'set');
  var reported = new WeakMap();

  var CHANNEL = 'quindel-canvas';
  var MIME = 'application/x-quindel-library-snippet';
  var token = null;
  var held = list();
  var heldCount = 0;
  var handlers = list();
  try { var me = D.currentScript; if (me && me.parentNode) me.parentNode.removeChild(me); } catch (e) { /* kept */ }

  // ---- messages as text -------------------------------------------------------------------------------------
  // Every value is the guard's own: strings, numbers, booleans, null and arrays of them or of rectangles.
  function json(v) {
    if (v === null || v === undefined) return 'null';
    var t = typeof v;
    if (t === 'string' || t === 'boolean') return stringify(v);
    if (t === 'number') return isFiniteNumber(v) ? stringify(v) : 'null';
    if (isArray(v)) {
      var s = '[';
      for (var i = 0; i < v.length; i++) s += (i > 0 ? ',' : '') + json(v[i]);
      return s + ']';
    }
    return 'null';
  }
  function rectJson(r) {
    if (r === null) return 'null';
    return '{"id":' + json(r[0]) + ',"top":' + json(r[1]) + ',"left":' + json(r[2]) + ',"width":' + json(r[3]) +
      ',"height":' + json(r[4]) + '}';
  }
  function postText(body) {
    try { post('{"channel":"' + CHANNEL + '",' + body + '}', '*'); } catch (e) { /* the editor is gone */ }
  }
  /** A report that changes the editor: with the token, or held (a few) until the editor has sent one. */
  function postGuarded(body) {
    if (token === null) {
      if (heldCount < 200) { held[heldCount] = body; heldCount += 1; }
      return;
    }
    postText(body + ',"token":' + stringify(token));
  }

  // ---- hits, from the engine's own functions -----------------------------------------------------------------
  function hitAt(x, y) {
    var node = null;
    try { node = fromPoint(D, x, y); } catch (e) { node = null; }
    var path = list(), n = 0, tagged = null;
    for (var at = node; at !== null; at = parentOf(at)) {
      if (typeOf(at) !== 1) continue;
      var id = attr(at, 'data-el-id');
      if (id === null) continue;
      if (tagged === null) tagged = at;
      path[n] = id; n += 1;
    }
    var rect = null;
    if (tagged !== null) {
      var b = boundsOf(tagged);
      rect = setProto([attr(tagged, 'data-el-id'), rTop(b), rLeft(b), rWidth(b), rHeight(b)], null);
    }
    return setProto([tagged === null ? null : attr(tagged, 'data-el-id'), path, rect], null);
  }

  function naturalSizes() {
    var images = selectAll(D, 'img[data-el-id]');
    var count = listLength(images), body = '', any = false;
    for (var i = 0; i < count; i++) {
      var img = listItem(images, i);
      var w = naturalW(img), h = naturalH(img);
      if (!w || !h) continue;
      var size = w + 'x' + h;
      if (weakGet(reported, img) === size) continue;
      weakSet(reported, img, size);
      body += (any ? ',' : '') + '{"id":' + json(attr(img, 'data-el-id')) + ',"naturalWidth":' + json(w) +
        ',"naturalHeight":' + json(h) + '}';
      any = true;
    }
    if (any) postGuarded('"kind":"natural-size","sizes":[' + body + ']');
  }
  var sizesTimer = null;
  function naturalSizesSoon() {
    if (sizesTimer !== null) return;
    sizesTimer = later(function () { sizesTimer = null; naturalSizes(); }, 50);
  }

  // ---- the editor's requests ---------------------------------------------------------------------------------
  listen(W, 'message', function (event) {
    if (sourceOf(event) !== parentWindow) return;
    var data = dataOf(event);
    if (typeof data !== 'string') return;
    var req;
    try { req = parse(data); } catch (e) { return; }
    if (req === null || typeof req !== 'object' || isArray(req)) return;
    // Own fields only from here on: nothing the page put on Object.prototype is ever asked for.
    setProto(req, null);
    if (req.channel !== CHANNEL) return;
    // The editor's requests are the guard's alone: no page listener ever sees them, or their token.
    stopAll(event);
    if (typeof req.token === 'string') {
      if (req.token !== token) {
        token = req.token;
        var queued = held, count = heldCount;
        held = list(); heldCount = 0;
        for (var q = 0; q < count; q++) postGuarded(queued[q]);
      }
    }
    delete req.token;
    for (var h = 0; h < handlers.length; h++) {
      try { handlers[h](req); } catch (e) { /* a request the page's state cannot answer */ }
    }
  }, true);

  // ---- reports from the user's own pointer -------------------------------------------------------------------
  listen(W, 'click', function (e) {
    if (!e.isTrusted) return;
    var hit = hitAt(clientX(e), clientY(e));
    postGuarded('"kind":"select","id":' + json(hit[0]) + ',"path":' + json(hit[1]) + ',"shift":' + json(!!shiftOf(e)));
  }, true);
  // ---- the editor's keys -------------------------------------------------------------------------------------
  // Focus stays in the frame after a click on the canvas, so the keys the editor answers (undo, redo, a version,
  // Escape, the selection's arrows) are handed on from here, before any of the page's own listeners can cancel
  // or stop them. Keys typed into the page's own fields stay the page's; Ctrl+S is the editor's even there, as
  // it is in the editor's own fields.
  function editorKey(e) {
    var key = keyOf(e), ctrl = keyCtrl(e) || keyMeta(e), alt = keyAlt(e), shift = keyShift(e);
    if (typeof key !== 'string' || alt) return null;
    if (ctrl) {
      var k = key.length === 1 ? key.toLowerCase() : '';
      if (k === 'z' || k === 'y') return 'edit';
      if (k === 's' && !shift) return 'save';
      return null;
    }
    if (key === 'Escape' || key === 'ArrowLeft' || key === 'ArrowRight' || key === 'ArrowUp' || key === 'ArrowDown')
      return 'edit';
    return null;
  }
  function typingIn(e) {
    var at = null;
    try { at = pathOf(e)[0]; } catch (err) { at = targetOf(e); }
    if (at === null || at === undefined || typeOf(at) !== 1) return false;
    var tag = tagName(at);
    if (tag === 'INPUT' || tag === 'TEXTAREA' || tag === 'SELECT') return true;
    try { return editableOf(at) === true; } catch (err) { return false; }
  }
  listen(W, 'keydown', function (e) {
    if (!e.isTrusted) return;
    var what = editorKey(e);
    if (what === null || (what === 'edit' && typingIn(e))) return;
    // The editor answers it: the frame neither scrolls nor undoes its own editing for it.
    cancel(e);
    // Never held for later: a key pressed before the editor has spoken is lost, not replayed out of its moment.
    if (token === null) return;
    postGuarded('"kind":"key","key":' + json(keyOf(e)) + ',"shift":' + json(!!keyShift(e)) + ',"ctrl":' +
      json(!!keyCtrl(e)) + ',"meta":' + json(!!keyMeta(e)) + ',"repeat":' + json(!!keyRepeat(e)));
  }, true);
  listen(W, 'drop', function (e) {
    cancel(e);
    if (!e.isTrusted) return;
    var x = clientX(e), y = clientY(e), hit = hitAt(x, y), payload = null;
    try {
      var dt = transferOf(e);
      payload = dt ? getData(dt, MIME) : null;
    } catch (err) { payload = null; }
    postGuarded('"kind":"drop","x":' + json(x) + ',"y":' + json(y) + ',"id":' + json(hit[0]) + ',"path":' +
      json(hit[1]) + ',"rect":' + rectJson(hit[2]) + ',"payload":' + json(typeof payload === 'string' && payload !== '' ? payload : null));
  }, true);
  // A load at an element never reaches the window.
  listenNode(D, 'load', function (e) {
    var t = targetOf(e);
    // Any load, even one the page fakes: the guard measures the sizes itself.
    if (t !== null && typeOf(t) === 1 && tagName(t) === 'IMG') naturalSizesSoon();
  }, true);

  // ---- the page's local storage ------------------------------------------------------------------------------
  // A sandboxed frame has no storage of its own: this one starts from the editor's copy, keeps writes within a
  // browser's quota (past it setItem throws as a browser does), and reports each write.
  var QUOTA = ${PREVIEW_STORAGE_QUOTA_BYTES};
  var existing = null;
  try { existing = W.localStorage; } catch (e) { existing = null; }
  if (existing === undefined || existing === null) {
    var values = create(null), order = list(), used = 0;
    var put = function (key, value) {
      if (values[key] === undefined) order[order.length] = key;
      values[key] = value;
    };
    if (seed !== null && typeof seed === 'object') {
      var seedKeys = ownKeys(seed);
      for (var s = 0; s < seedKeys.length; s++) {
        var sk = toStr(seedKeys[s]), sv = toStr(seed[seedKeys[s]]);
        var cost = (sk.length + sv.length) * 2;
        if (used + cost > QUOTA) continue;
        used += cost;
        put(sk, sv);
      }
    }
    var drop = function (key) {
      var kept = list(), k = 0;
      for (var i = 0; i < order.length; i++) if (order[i] !== key) { kept[k] = order[i]; k += 1; }
      order = kept;
      delete values[key];
    };
    var storage = create(null);
    storage.getItem = function (key) { key = toStr(key); var v = values[key]; return v === undefined ? null : v; };
    storage.setItem = function (key, value) {
      key = toStr(key); value = toStr(value);
      var old = values[key];
      var next = used - (old === undefined ? 0 : (key.length + old.length) * 2) + (key.length + value.length) * 2;
      if (next > QUOTA) {
        throw new DOMExc("Failed to set the value of '" + (key.length > 64 ? key.slice(0, 64) + '…' : key) +
          "': the preview's storage would exceed its quota of 5 MiB.", 'QuotaExceededError');
      }
      used = next;
      put(key, value);
      postGuarded('"kind":"storage","op":"set","key":' + json(key) + ',"value":' + json(value));
    };
    storage.removeItem = function (key) {
      key = toStr(key);
      var old = values[key];
      if (old !== undefined) { used -= (key.length + old.length) * 2; drop(key); }
      postGuarded('"kind":"storage","op":"remove","key":' + json(key) + ',"value":null');
    };
    storage.clear = function () {
      values = create(null); order = list(); used = 0;
      postGuarded('"kind":"storage","op":"clear","key":null,"value":null');
    };
    storage.key = function (index) {
      var n = toNum(index);
      if (!isFiniteNumber(n) || n < 0 || n >= order.length) return null;
      return order[floor(n)];
    };
    defineProperty(storage, 'length', { get: function () { return order.length; } });
    freeze(storage);
    try { defineProperty(W, 'localStorage', { configurable: true, writable: false, value: storage }); }
    catch (e) { /* the window refused the property */ }
  }

  // ---- the agent's link ----------------------------------------------------------------------------------------
  // Harmless in any hands: requests without their token, the post of a text the guard never adds the token to
  // (what anyone in the frame can post anyway, through a post the page cannot have replaced), and the two
  // guarded reports whose content the guard decides itself.
  var link = create(null);
  link.listen = function (fn) { if (typeof fn === 'function') handlers[handlers.length] = fn; };
  link.send = function (text) {
    if (typeof text !== 'string') return;
    try { post(text, '*'); } catch (e) { /* the editor is gone */ }
  };
  link.sizes = function () { try { naturalSizes(); } catch (e) { /* a page without images */ } };
  link.askSheet = function (requestId) {
    if (typeof requestId !== 'number' || !isFiniteNumber(requestId)) return;
    postGuarded('"kind":"sheet-wanted","requestId":' + json(requestId));
  };
  freeze(link);
  try { defineProperty(W, '__mxAgentLink', { configurable: true, value: link }); } catch (e) { /* refused */ }
})`;
