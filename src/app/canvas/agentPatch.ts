// The agent's part that replaces elements of the shown page by their new markup (a "patch", see changePlan.ts),
// part of the agent's answering code (agentSource.ts), whose helpers it uses (onlyTagged, markEmptyOne, sheetTakes,
// takeSheet, clearLive, INSERT_REFUSED). Everything is checked before anything changes: the page takes the
// whole change list or none of it, and a refusal names its reason, which the editor logs as it loads the whole
// document instead.
export const PATCH_SOURCE = `
  function readBy(el, readers) {
    for (var r = 0; r < readers.length; r++) {
      var sel = readers[r];
      if (typeof sel !== 'string') continue;
      try {
        if (el.matches(sel) || el.querySelector(sel) !== null || el.closest(sel) !== null) return sel;
      } catch (e) { return sel; }
    }
    return null;
  }
  function patchPlan(req) {
    if (!Array.isArray(req.replaced) || req.replaced.length === 0) return 'the change list names no element';
    var readers = Array.isArray(req.readers) ? req.readers : [];
    var steps = [];
    for (var i = 0; i < req.replaced.length; i++) {
      var change = req.replaced[i];
      var id = change && change.id;
      var el = onlyTagged(id);
      if (el === null) return 'the page holds no single element ' + String(id);
      var reader = readBy(el, readers);
      if (reader !== null) return 'element ' + id + ' could have been read by the page\\'s script (' + reader + ')';
      if (typeof change.html !== 'string') return 'element ' + id + ' came without markup';
      var holder = document.createElement('template');
      holder.innerHTML = change.html;
      var content = holder.content;
      if (content.querySelector(INSERT_REFUSED) !== null) return 'element ' + id + ' holds markup the page would load or run';
      var made = null;
      for (var n = content.firstChild; n; n = n.nextSibling) {
        if (n.nodeType === 1 && made === null) made = n;
        else if (n.nodeType !== 3 || (n.nodeValue || '').trim() !== '') return 'the markup of element ' + id + ' is not one element';
      }
      if (made === null || made.getAttribute('data-el-id') !== id) return 'the markup of element ' + id + ' is another element';
      // Made anew in the page rather than moved out of the template: an image moved over keeps the state it had
      // there (never loaded), and is drawn unlike the same image of a page loaded whole.
      steps.push({ el: el, made: document.importNode(made, true) });
    }
    return steps;
  }
  // Once a change list is refused, every later one was worked out from a page this one does not show: each is
  // refused too, so the page never holds a later change without an earlier one (the editor loads it whole).
  var patchRefused = null;
  function applyPatch(req) {
    if (patchRefused !== null) return 'an earlier change list was refused (' + patchRefused + ')';
    var steps = patchPlan(req);
    if (typeof steps === 'string') { patchRefused = steps; return steps; }
    if (req.css !== undefined && !sheetTakes(req)) { patchRefused = 'no sheet'; return 'the page no longer holds its sheet'; }
    clearLive();
    for (var i = 0; i < steps.length; i++) {
      var el = steps[i].el, made = steps[i].made;
      // An element inside one replaced before it is already new.
      if (!el.isConnected) continue;
      el.replaceWith(made);
      markEmptyOne(made);
      var inner = made.querySelectorAll('[data-el-id]');
      for (var k = 0; k < inner.length; k++) markEmptyOne(inner[k]);
    }
    if (typeof req.css === 'string') takeSheet(req);
    return null;
  }
`;

/** The agent's answer to a patch request, as a branch of its answering chain. */
export const PATCH_ANSWER_SOURCE = `else if (kind === 'patch') {
      var why = applyPatch(req);
      send({ kind: 'patched', requestId: id, ok: why === null, reason: why });
    } `;
