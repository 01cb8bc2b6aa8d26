// The agent's part that replaces elements of the shown page by their new markup (a "patch", see changePlan.ts),
// keeping the shown nodes of the elements the change list names as kept (moved to their places in the new markup),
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
  // A script match inside an element made anew is read by the script, unless it sits in a node that is kept.
  function readOutsideKept(el, readers, kept) {
    for (var r = 0; r < readers.length; r++) {
      var sel = readers[r];
      if (typeof sel !== 'string') continue;
      try {
        if (el.matches(sel) || el.closest(sel) !== null) return sel;
        var found = el.querySelectorAll(sel);
        for (var f = 0; f < found.length; f++) if (!insideAny(found[f], kept)) return sel;
      } catch (e) { return sel; }
    }
    return null;
  }
  // A match the script reads only itself: the element, or one inside it outside what is kept.
  function touchedIn(el, touched, kept) {
    for (var r = 0; r < touched.length; r++) {
      var sel = touched[r];
      if (typeof sel !== 'string') continue;
      try {
        if (el.matches(sel)) return sel;
        var found = el.querySelectorAll(sel);
        for (var f = 0; f < found.length; f++) if (!insideAny(found[f], kept)) return sel;
      } catch (e) { return sel; }
    }
    return null;
  }
  // Selectors whose matches hang on siblings or on the page's root: not read apart from the page.
  var BY_POSITION = /[+~]|:(?:nth|first|last|only|has|empty|root|scope|is|where|not)/i;
  // New markup a new document would have run the page's scripts on: a match of what they look up, outside the
  // places of kept nodes (those were found before). Read in an inert copy of the element's ancestors, so that a
  // selector naming them reads as it would in the page and nothing in the copy loads.
  function newlyRead(el, made, holes, selectors) {
    var owner = made.ownerDocument;
    var bottom = null, top = null;
    for (var a = el.parentElement; a; a = a.parentElement) {
      var copy = owner.importNode(a, false);
      if (top !== null) copy.appendChild(top); else bottom = copy;
      top = copy;
    }
    if (bottom !== null) bottom.appendChild(made);
    for (var r = 0; r < selectors.length; r++) {
      var sel = selectors[r];
      if (typeof sel !== 'string') continue;
      if (BY_POSITION.test(sel)) return sel;
      try {
        if (made.matches(sel)) return sel;
        var found = made.querySelectorAll(sel);
        for (var f = 0; f < found.length; f++) if (!insideAny(found[f], holes)) return sel;
      } catch (e) { return sel; }
    }
    return null;
  }
  function insideAny(node, holders) {
    for (var h = 0; h < holders.length; h++) if (holders[h].contains(node)) return true;
    return false;
  }
  function listed(list, id) {
    for (var l = 0; l < list.length; l++) if (list[l] === id) return true;
    return false;
  }
  function taggedIn(root, id) {
    var found = root.querySelectorAll('[data-el-id="' + String(id).split('"').join('') + '"]');
    return found.length === 1 ? found[0] : null;
  }
  // The shown nodes an element made anew keeps (moved into its new markup), checked before anything changes.
  function keptNodes(change, taken, readers, touched) {
    var keep = change.keep;
    if (!Array.isArray(keep)) return [];
    var moved = Array.isArray(change.moved) ? change.moved : [];
    var nodes = [];
    for (var k = 0; k < keep.length; k++) {
      var id = keep[k];
      if (typeof id !== 'string' || taken[id] === true) return 'element ' + String(id) + ' is kept twice';
      taken[id] = true;
      var node = onlyTagged(id);
      if (node === null) return 'the page holds no single element ' + id + ' to keep';
      if (listed(moved, id)) {
        var reader = readBy(node, readers) || touchedIn(node, touched, []);
        if (reader !== null) return 'element ' + id + ' could have been read by the page\\'s script (' + reader + ')';
      }
      nodes.push({ id: id, node: node });
    }
    for (var m = 0; m < moved.length; m++)
      if (!listed(keep, moved[m])) return 'element ' + String(moved[m]) + ' is moved without being kept';
    return nodes;
  }
  function patchPlan(req) {
    if (!Array.isArray(req.replaced) || req.replaced.length === 0) return 'the change list names no element';
    var readers = Array.isArray(req.readers) ? req.readers : [];
    var touched = Array.isArray(req.touched) ? req.touched : [];
    var steps = [];
    var taken = {};
    var allKept = [];
    for (var i = 0; i < req.replaced.length; i++) {
      var change = req.replaced[i];
      var id = change && change.id;
      var el = onlyTagged(id);
      if (el === null) return 'the page holds no single element ' + id;
      var kept = keptNodes(change, taken, readers, touched);
      if (typeof kept === 'string') return kept;
      var keptHere = [];
      for (var g = 0; g < kept.length; g++) { keptHere.push(kept[g].node); allKept.push(kept[g]); }
      var reader = keptHere.length === 0 ? readBy(el, readers) : readOutsideKept(el, readers, keptHere);
      if (reader === null) reader = touchedIn(el, touched, keptHere);
      if (reader !== null) return 'element ' + id + ' could have been read by the page\\'s script (' + reader + ')';
      if (typeof change.html !== 'string') return 'element ' + id + ' came without markup';
      var holder = document.createElement('template');
      holder.innerHTML = change.html;
      var content = holder.content;
      var holes = [];
      for (var p = 0; p < kept.length; p++) {
        var hole = taggedIn(content, kept[p].id);
        if (hole === null) return 'the markup of element ' + id + ' holds no single place for element ' + kept[p].id;
        holes.push(hole);
      }
      var refused = content.querySelectorAll(INSERT_REFUSED);
      for (var b = 0; b < refused.length; b++)
        if (!insideAny(refused[b], holes)) return 'element ' + id + ' holds markup the page would load or run';
      var made = null;
      for (var n = content.firstChild; n; n = n.nextSibling) {
        if (n.nodeType === 1 && made === null) made = n;
        else if (n.nodeType !== 3 || (n.nodeValue || '').trim() !== '') return 'the markup of element ' + id + ' is not one element';
      }
      if (made === null || made.getAttribute('data-el-id') !== id) return 'the markup of element ' + id + ' is another element';
      // Made anew in the page rather than moved out of the template: an image moved over keeps the state it had
      // there (never loaded), and is drawn unlike the same image of a page loaded whole.
      var fresh = document.importNode(made, true);
      var read = newlyRead(el, made, holes, readers.concat(touched));
      if (read !== null) return 'the new markup of element ' + id + ' could be read by the page\\'s script (' + read + ')';
      var places = [];
      for (var q = 0; q < kept.length; q++) places.push({ hole: taggedIn(fresh, kept[q].id), node: kept[q].node });
      steps.push({ id: id, el: el, made: fresh, places: places });
    }
    // A kept node is moved as it is: nothing in it may be made anew.
    for (var s = 0; s < steps.length; s++)
      for (var a = 0; a < allKept.length; a++)
        if (allKept[a].node.contains(steps[s].el)) return 'element ' + steps[s].id + ' lies in element ' + allKept[a].id + ', which is kept';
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
      // The kept nodes go into their places first: one may sit in another element made anew before this one.
      for (var p = 0; p < steps[i].places.length; p++) steps[i].places[p].hole.replaceWith(steps[i].places[p].node);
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
