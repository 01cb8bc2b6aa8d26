// The preview agent: a script spliced into every preview document at the end of its body, so that every element
// the compiler wrote exists when it runs. It measures and reports; it decides nothing. It reaches the editor
// through the link of the guard that ran first in the document (agentGuard.ts): the guard alone holds the
// frame's token and sends the reports that change the editor, so nothing the page did before the agent ran
// (setters on the prototypes, a replaced JSON or postMessage) can read the token through the agent.

import { PATCH_ANSWER_SOURCE, PATCH_SOURCE } from './agentPatch';

export const EMPTY_CONTAINER_CHROME =
  '<style data-mx-chrome="empty-container">[data-mx-empty]{min-height:44px;outline:1px dashed rgba(104,118,140,.85);outline-offset:-1px;background:rgba(104,118,140,.05)}</style>';

export const EMPTY_CONTAINER_MARKER_SOURCE = `
  (function markEmpty() {
    var tagged = document.querySelectorAll('[data-el-id]');
    for (var i = 0; i < tagged.length; i++) {
      var el = tagged[i];
      var parent = el.parentElement;
      if (!parent || parent === document.body) continue;
      if (el.children.length === 0 && (el.textContent || '').trim() === '') el.setAttribute('data-mx-empty', '');
    }
  })();
`;

// Videos arrive with their controls and sources renamed (see mediaControls.ts): those within reach of the view
// get both back before the first paint; the others get their sources right after it, and their controls as
// scrolling brings them near, unless their source has already failed (such a video loses its controls on the
// canvas anyway, below). Positions are read rather than observed: an observer's first answer in a hidden frame
// (the canvas loads the next document in one) is never renewed when the frame is shown.
export const DEFERRED_CONTROLS_SOURCE = `
  (function restoreControls() {
    var waiting = Array.prototype.slice.call(document.querySelectorAll('video[data-mx-controls], video[data-mx-src]'));
    if (waiting.length === 0) return;
    var REACH = 200;
    function giveSource(el) {
      var src = el.getAttribute('data-mx-src');
      if (src === null) return;
      el.removeAttribute('data-mx-src');
      el.setAttribute('src', src);
    }
    function restore(el) {
      giveSource(el);
      if (!el.hasAttribute('data-mx-controls')) return;
      el.removeAttribute('data-mx-controls');
      if (!(el.error || el.networkState === 3)) el.setAttribute('controls', '');
    }
    // After the frame's second paint: a document loaded hidden may paint once before the canvas shows it.
    requestAnimationFrame(function () {
      requestAnimationFrame(function () {
        setTimeout(function () {
          var held = document.querySelectorAll('video[data-mx-src]');
          for (var i = 0; i < held.length; i++) giveSource(held[i]);
        }, 0);
      });
    });
    function restoreNear() {
      var height = window.innerHeight || 0, width = window.innerWidth || 0, left = [];
      for (var i = 0; i < waiting.length; i++) {
        var el = waiting[i];
        if (!el.isConnected || !(el.hasAttribute('data-mx-controls') || el.hasAttribute('data-mx-src'))) continue;
        var r = el.getBoundingClientRect();
        if (r.bottom >= -REACH && r.top <= height + REACH && r.right >= -REACH && r.left <= width + REACH) restore(el);
        else left.push(el);
      }
      waiting = left;
      if (waiting.length === 0) {
        window.removeEventListener('scroll', later, true);
        window.removeEventListener('resize', later);
      }
    }
    var timer = null;
    function later() {
      if (timer !== null) return;
      timer = setTimeout(function () { timer = null; restoreNear(); }, 30);
    }
    window.addEventListener('scroll', later, { capture: true, passive: true });
    window.addEventListener('resize', later);
    restoreNear();
  })();
`;

const MESSAGING_SOURCE = `
  var CHANNEL = 'quindel-canvas';
  var link = window.__mxAgentLink;
  if (!link) return;
  var stringify = JSON.stringify;
  function send(fields) {
    var out = Object.create(null);
    out.channel = CHANNEL;
    for (var k in fields) if (Object.prototype.hasOwnProperty.call(fields, k)) out[k] = fields[k];
    try { link.send(stringify(out)); } catch (e) { /* the editor is gone */ }
  }
`;

const ANSWERING_SOURCE = `
  var compiledSheet = document.querySelector('head > style:not([data-mx-chrome])');
  // A new sheet text restyles the whole page; a sheet appended after the rest restyles only what its rules
  // match. Edits come as appended sheets (the editor checked they mean the same as the new text), which are
  // folded into the page's sheet once the editing has paused for a while (folding restyles the whole page, so
  // not between the edits of one sitting). Once many have piled up a short pause will do; only past a hard
  // limit is the sheet replaced in an edit, whose paint then waits for the whole page's restyle.
  // Appended rules mostly come without the whole sheet (a large page's sheet is costly to send on every edit):
  // the fold then asks the editor for the sheet of the newest edit taken, and takes only that one, so a sheet
  // older than the rules appended since is never folded in. An edit the page cannot take appended, arriving
  // without its sheet, waits for it the same way and is answered once the sheet is in.
  var OVERRIDE_COUNT = 32;
  var OVERRIDE_LIMIT = 128;
  var FOLD_AFTER_MS = 8000;
  var FOLD_SOON_MS = 1000;
  var overrides = [];
  var pendingCss = null;
  var compactTimer = null;
  /** The request id of the newest edit taken whose sheet the agent does not hold, and whether it was asked for. */
  var sheetVersion = null;
  var sheetAsked = false;
  /** An edit left unanswered until its sheet comes. */
  var waitingEdit = null;
  function replaceSheet(css) {
    if (compactTimer !== null) { clearTimeout(compactTimer); compactTimer = null; }
    pendingCss = null;
    sheetVersion = null;
    sheetAsked = false;
    waitingEdit = null;
    compiledSheet.textContent = css;
    for (var i = 0; i < overrides.length; i++) overrides[i].remove();
    overrides = [];
  }
  function askSheet() {
    if (sheetVersion === null) return;
    sheetAsked = true;
    link.askSheet(sheetVersion);
  }
  function takeAnsweredSheet(req) {
    if (!sheetAsked || req.requestId !== sheetVersion || typeof req.css !== 'string') return;
    if (!compiledSheet.isConnected) return;
    var edit = waitingEdit;
    replaceSheet(req.css);
    if (edit !== null) {
      clearLive();
      send({ kind: edit.kind, requestId: edit.requestId, ok: true });
    }
  }
  /** The editor's own sheets after the page's sheet, as text; null when the page has a sheet of its own there. */
  function chromeAfterSheet() {
    if (compiledSheet.parentNode !== document.head) return null;
    var text = '';
    for (var n = compiledSheet.nextElementSibling; n; n = n.nextElementSibling) {
      var tag = n.tagName;
      if (tag === 'STYLE') {
        if (n.hasAttribute('data-mx-override')) continue;
        if (!n.hasAttribute('data-mx-chrome')) return null;
        text += '\\n' + n.textContent;
      } else if (tag === 'LINK') {
        return null;
      }
    }
    return text;
  }
  // Appended rules restyle every element they match: of the blocks after the edited rules only those that can
  // match an edited element are needed (the others compete with nothing the edit changed). A state in a
  // selector (hover, focus) is taken as holding, so a rule that may match later is kept.
  var STATES = /:(?:hover|focus-visible|focus-within|focus|active|visited|checked|target)\\b|::?(?:before|after|marker|placeholder|selection|first-line|first-letter)\\b/g;
  // The same later rules come with every edit of the same elements: they are read once, each rule kept with its
  // selectors (a media block's: those of its rules), states taken out, and tried against the page at each edit.
  var probed = { text: null, rules: null };
  function selectorsOf(rule, into) {
    if (rule.selectorText !== undefined) {
      into.push(rule.selectorText.replace(STATES, ''));
    } else if (rule.cssRules) {
      for (var i = 0; i < rule.cssRules.length; i++) selectorsOf(rule.cssRules[i], into);
    }
    return into;
  }
  function probeRules(text) {
    if (probed.text === text) return probed.rules;
    var probe;
    try { probe = new CSSStyleSheet(); probe.replaceSync(text); } catch (e) { return null; }
    var rules = [];
    for (var k = 0; k < probe.cssRules.length; k++) {
      rules.push({ rule: probe.cssRules[k], selectors: selectorsOf(probe.cssRules[k], []) });
    }
    probed = { text: text, rules: rules };
    return rules;
  }
  function mayMatch(selectors, elements) {
    for (var s = 0; s < selectors.length; s++) {
      for (var i = 0; i < elements.length; i++) {
        try { if (elements[i].matches(selectors[s])) return true; } catch (e) { return true; }
      }
    }
    return false;
  }
  function competing(text, ids) {
    if (!Array.isArray(ids)) return text;
    var rules = probeRules(text);
    if (rules === null) return text;
    var elements = [];
    for (var i = 0; i < ids.length; i++) {
      var found = document.querySelectorAll('.el-' + String(ids[i]).replace(/[^A-Za-z0-9_-]/g, ''));
      for (var j = 0; j < found.length; j++) elements.push(found[j]);
    }
    if (elements.length === 0) return '';
    var kept = [];
    for (var k = 0; k < rules.length; k++) {
      if (mayMatch(rules[k].selectors, elements)) kept.push(rules[k].rule.cssText);
    }
    return kept.join('\\n');
  }
  function appendOverride(rules, css, version) {
    var sheet = document.createElement('style');
    sheet.setAttribute('data-mx-override', '');
    sheet.textContent = rules;
    document.head.appendChild(sheet);
    overrides.push(sheet);
    pendingCss = css;
    sheetVersion = css === null ? version : null;
    sheetAsked = false;
    if (compactTimer !== null) clearTimeout(compactTimer);
    compactTimer = setTimeout(function () {
      compactTimer = null;
      if (!compiledSheet.isConnected) return;
      if (pendingCss !== null) replaceSheet(pendingCss);
      else askSheet();
    }, overrides.length >= OVERRIDE_COUNT ? FOLD_SOON_MS : FOLD_AFTER_MS);
  }
  function tagOf(node) {
    while (node && node.nodeType !== 1) node = node.parentNode;
    while (node && !(node.getAttribute && node.getAttribute('data-el-id') !== null)) node = node.parentElement;
    return node || null;
  }
  function ancestry(node) {
    var path = [];
    while (node && node.nodeType !== 1) node = node.parentNode;
    while (node) {
      var id = node.getAttribute && node.getAttribute('data-el-id');
      if (id !== null && id !== undefined) path.push(id);
      node = node.parentElement;
    }
    return path;
  }
  function boxOf(el) {
    var r = el.getBoundingClientRect();
    return { id: el.getAttribute('data-el-id'), top: r.top, left: r.left, width: r.width, height: r.height };
  }
  function hitAt(x, y) {
    var node = document.elementFromPoint(x, y);
    if (!node) return { id: null, path: [], rect: null };
    var tagged = tagOf(node);
    if (!tagged) return { id: null, path: ancestry(node), rect: null };
    return { id: tagged.getAttribute('data-el-id'), path: ancestry(node), rect: boxOf(tagged) };
  }
  function overflowReading() {
    var root = document.documentElement, body = document.body;
    return {
      scrollWidth: body ? Math.max(root.scrollWidth, body.scrollWidth) : root.scrollWidth,
      scrollHeight: body ? Math.max(root.scrollHeight, body.scrollHeight) : root.scrollHeight,
      clientWidth: root.clientWidth, clientHeight: root.clientHeight
    };
  }
  var scrollScheduled = false;
  window.addEventListener('scroll', function () {
    if (scrollScheduled) return;
    scrollScheduled = true;
    requestAnimationFrame(function () {
      scrollScheduled = false;
      send({ kind: 'scroll-position', requestId: 0, top: window.scrollY || 0, left: window.scrollX || 0 });
    });
  }, { passive: true });
  var watching = false, lastSent = 0, trailing = null, lastMove = null;
  function sendPointer() {
    if (!lastMove) return;
    lastSent = Date.now();
    send({ kind: 'pointer', x: lastMove.clientX, y: lastMove.clientY, ctrlKey: !!lastMove.ctrlKey });
  }
  window.addEventListener('mousemove', function (e) {
    if (!watching) return;
    lastMove = { clientX: e.clientX, clientY: e.clientY, ctrlKey: e.ctrlKey };
    if (Date.now() - lastSent < 40) {
      if (trailing === null) trailing = setTimeout(function () { trailing = null; sendPointer(); }, 50);
      return;
    }
    sendPointer();
  }, true);
  // The box a drag holds where the pointer has it, over the page's own sheet until the next sheet comes (the
  // one the drop compiles holds the same values), with the element's own inline values kept to put back.
  var LIVE_PROPS = ['left', 'top', 'width', 'height'];
  var live = null;
  function clearLive() {
    if (live === null) return;
    for (var i = 0; i < LIVE_PROPS.length; i++) {
      var kept = live.kept[i];
      live.el.style.removeProperty(LIVE_PROPS[i]);
      if (kept.value !== '') live.el.style.setProperty(LIVE_PROPS[i], kept.value, kept.priority);
    }
    live = null;
  }
  function holdLive(id, box) {
    var el = document.querySelector('[data-el-id="' + String(id).split('"').join('') + '"]');
    if (live !== null && live.el !== el) clearLive();
    if (!el || !box || typeof box !== 'object') { clearLive(); return; }
    if (live === null) {
      var kept = [];
      for (var i = 0; i < LIVE_PROPS.length; i++) {
        kept.push({ value: el.style.getPropertyValue(LIVE_PROPS[i]), priority: el.style.getPropertyPriority(LIVE_PROPS[i]) });
      }
      live = { el: el, kept: kept };
    }
    for (var j = 0; j < LIVE_PROPS.length; j++) {
      var value = box[LIVE_PROPS[j]];
      if (typeof value === 'string') el.style.setProperty(LIVE_PROPS[j], value, 'important');
    }
  }
  // The page's own stylesheet, found as the agent started, before any page script ran.
  function sheetTakes(req) {
    return compiledSheet !== null && compiledSheet.isConnected &&
      (typeof req.css === 'string' || typeof req.append === 'string');
  }
  /** False when the edit waits for its sheet (asked for), to be answered when that comes. */
  function takeSheet(req) {
    var css = typeof req.css === 'string' ? req.css : null;
    // Rules appended while an edit waits would stand over the older sheet the page still shows.
    var appendable = typeof req.append === 'string' && overrides.length < OVERRIDE_LIMIT && waitingEdit === null;
    var chrome = appendable ? chromeAfterSheet() : null;
    if (chrome !== null) {
      var later = typeof req.later === 'string' ? competing(req.later, req.ids) : '';
      appendOverride(req.append + (later === '' ? '' : '\\n\\n' + later) + chrome, css, req.requestId);
      return true;
    }
    if (css !== null) {
      replaceSheet(css);
      return true;
    }
    if (compactTimer !== null) { clearTimeout(compactTimer); compactTimer = null; }
    pendingCss = null;
    sheetVersion = req.requestId;
    waitingEdit = { kind: 'restyled', requestId: req.requestId };
    askSheet();
    return false;
  }
  function onlyTagged(id) {
    if (typeof id !== 'string' || id === '') return null;
    var found = document.querySelectorAll('[data-el-id="' + id.split('"').join('') + '"]');
    return found.length === 1 ? found[0] : null;
  }
  function markEmptyOne(el) {
    var parent = el.parentElement;
    if (!parent || parent === document.body) return;
    if (el.children.length === 0 && (el.textContent || '').trim() === '') el.setAttribute('data-mx-empty', '');
    else el.removeAttribute('data-mx-empty');
  }
  // Markup the editor found to be all that the newest document adds, parsed inertly (into a template, where
  // nothing loads or runs) and put in at its place. Refused, with nothing changed, for anything the page would
  // have had to run or that is not where the editor said: the editor then loads the whole document.
  var INSERT_REFUSED = 'script,style,link,meta,base,title,iframe,frame,frameset,object,embed,video,audio,template,noscript,svg,math';
  function insertMarkup(req) {
    if (typeof req.html !== 'string') return false;
    if (req.css !== undefined && !sheetTakes(req)) return false;
    var parent = onlyTagged(req.parent);
    if (parent === null) return false;
    var place = req.place, anchor = null;
    if (place === 'before' || place === 'after') {
      anchor = onlyTagged(req.anchor);
      if (anchor === null || anchor.parentNode !== parent) return false;
    } else if (place !== 'first' && place !== 'last') {
      return false;
    }
    var holder = document.createElement('template');
    holder.innerHTML = req.html;
    var content = holder.content;
    if (content.querySelector(INSERT_REFUSED) !== null) return false;
    var added = [];
    for (var n = content.firstChild; n; n = n.nextSibling) {
      if (n.nodeType === 1) added.push(n);
      else if (n.nodeType !== 3 || (n.nodeValue || '').trim() !== '') return false;
    }
    if (added.length === 0) return false;
    var tagged = [];
    for (var i = 0; i < added.length; i++) {
      if (added[i].hasAttribute('data-el-id')) tagged.push(added[i]);
      var inner = added[i].querySelectorAll('[data-el-id]');
      for (var j = 0; j < inner.length; j++) tagged.push(inner[j]);
    }
    var next = place === 'before' ? anchor : place === 'after' ? anchor.nextSibling : place === 'first' ? parent.firstChild : null;
    parent.insertBefore(content, next);
    markEmptyOne(parent);
    for (var k = 0; k < tagged.length; k++) markEmptyOne(tagged[k]);
    if (typeof req.css === 'string') takeSheet(req);
    return true;
  }
  ${PATCH_SOURCE}
  function answer(req) {
    var kind = req.kind, id = req.requestId;
    if (kind === 'geometry') {
      var ids = Array.isArray(req.ids) && req.ids.length > 0 ? new Set(req.ids) : null;
      var rects = [];
      var all = document.querySelectorAll('[data-el-id]');
      for (var i = 0; i < all.length; i++) {
        if (ids === null || ids.has(all[i].getAttribute('data-el-id'))) rects.push(boxOf(all[i]));
      }
      send({ kind: 'geometry', requestId: id, rects: rects });
    } else if (kind === 'hit-test') {
      var hit = hitAt(Number(req.x), Number(req.y));
      send({ kind: 'hit-test', requestId: id, id: hit.id, path: hit.path });
    } else if (kind === 'overflow') {
      var o = overflowReading();
      send({ kind: 'overflow', requestId: id, scrollWidth: o.scrollWidth, clientWidth: o.clientWidth,
             scrollHeight: o.scrollHeight, clientHeight: o.clientHeight });
    } else if (kind === 'restore-scroll') {
      window.scrollTo(Number(req.left) || 0, Number(req.top) || 0);
      send({ kind: 'scroll-position', requestId: id, top: window.scrollY || 0, left: window.scrollX || 0 });
    } else if (kind === 'scroll-to') {
      var wanted = String(req.id).split('"').join('');
      var target = document.querySelector('[data-el-id="' + wanted + '"]');
      if (target) target.scrollIntoView({ block: 'nearest', inline: 'nearest' });
      send({ kind: 'scrolled', requestId: id, id: target ? req.id : null });
    } else if (kind === 'pointer-watch') {
      watching = req.enabled === true;
    } else if (kind === 'ping') {
      send({ kind: 'ready' });
    } else if (kind === 'restyle') {
      // Behind a refused change list the page no longer shows what this edit was worked out from.
      var ok = patchRefused === null && sheetTakes(req);
      // An edit waiting for its sheet is answered when that comes.
      if (ok && !takeSheet(req)) return;
      if (ok) clearLive();
      send({ kind: 'restyled', requestId: id, ok: ok });
    } else if (kind === 'sheet') {
      takeAnsweredSheet(req);
    } else if (kind === 'insert') {
      send({ kind: 'inserted', requestId: id, ok: patchRefused === null && insertMarkup(req) });
    } ${PATCH_ANSWER_SOURCE}else if (kind === 'live-box') {
      holdLive(req.id, req.box);
    }
  }
  link.listen(function (req) { answer(req); });
  document.addEventListener('dragover', function (e) {
    e.preventDefault();
    var hit = hitAt(e.clientX, e.clientY);
    send({ kind: 'drag-over', x: e.clientX, y: e.clientY, id: hit.id, path: hit.path, rect: hit.rect });
  });
  document.addEventListener('dragleave', function (e) {
    if (!e.relatedTarget) send({ kind: 'drag-leave' });
  });
  // A video or audio element whose source failed keeps its controls redrawn on every frame in this engine, so a
  // page with a few broken media links repaints without end and slows every edit: such an element loses its
  // controls on the canvas (the page itself is untouched).
  function quietBrokenMedia(el) {
    if (el && (el.tagName === 'VIDEO' || el.tagName === 'AUDIO') && (el.error || el.networkState === 3) && el.hasAttribute('controls')) {
      el.removeAttribute('controls');
    }
  }
  document.addEventListener('error', function (e) {
    var t = e.target;
    quietBrokenMedia(t && t.tagName === 'SOURCE' ? t.parentNode : t);
  }, true);
  var media = document.querySelectorAll('video, audio');
  for (var m = 0; m < media.length; m++) quietBrokenMedia(media[m]);
`;

/** The agent in its run order: empty containers, answering, deferred controls, natural sizes, then "ready". */
export const AGENT_SOURCE = `(function () {
  'use strict';
  try { var self = document.currentScript; if (self && self.parentNode) self.parentNode.removeChild(self); } catch (e) {}
  ${MESSAGING_SOURCE}
  try { ${EMPTY_CONTAINER_MARKER_SOURCE} } catch (e) {}
  ${ANSWERING_SOURCE}
  try { ${DEFERRED_CONTROLS_SOURCE} } catch (e) {}
  link.sizes();
  send({ kind: 'ready' });
})();`;
