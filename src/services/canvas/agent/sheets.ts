// The page's compiled stylesheet as edits restyle it.
//
// A new sheet text restyles the whole page, and so does taking any sheet away or changing one in place (its
// rules through the stylesheet interface too): the engine then rebuilds every element's style. A sheet appended
// after the rest restyles only what its rules match. Edits come as appended sheets (the editor checked they mean
// the same as the new text), which are folded into the page's sheet once the editing has paused for a while
// (folding restyles the whole page, so not between the edits of one sitting). An appended sheet whose rules
// cover every rule of the one appended before it (a held key on one element) leaves that one without effect:
// only sheets that still count hasten the fold, and only past a hard limit of all appended sheets is the sheet
// replaced in an edit, whose paint then waits for the whole page's restyle.
// The editor's own sheets stand after the page's; an appended sheet repeats them after its rules only where a
// rule of its own declares a property they declare (each repeat makes every later append dearer).
// Appended rules mostly come without the whole sheet (a large page's sheet is costly to send on every edit): the
// fold then asks the editor for the sheet of the newest edit taken, and takes only that one, so a sheet older
// than the rules appended since is never folded in. An edit the page cannot take appended, arriving without its
// sheet, waits for it the same way and is answered once the sheet is in.

import type { AgentLink, AgentRequest, Send } from './link';

/** Appended sheets that still count, past which a short pause folds them in. */
const OVERRIDE_COUNT = 32;
/** All appended sheets, past which an edit takes the whole sheet. */
const OVERRIDE_LIMIT = 512;
const FOLD_AFTER_MS = 8000;
const FOLD_SOON_MS = 1000;

// Appended rules restyle every element they match: of the blocks after the edited rules only those that can
// match an edited element are needed (the others compete with nothing the edit changed). A state in a selector
// (hover, focus) is taken as holding, so a rule that may match later is kept.
const STATES =
  /:(?:hover|focus-visible|focus-within|focus|active|visited|checked|target)\b|::?(?:before|after|marker|placeholder|selection|first-line|first-letter)\b/g;

interface ProbedRule {
  rule: CSSRule;
  selectors: string[];
}

function selectorsOf(rule: CSSRule, into: string[]): string[] {
  const read = rule as { selectorText?: string; cssRules?: CSSRuleList };
  if (read.selectorText !== undefined) {
    into.push(read.selectorText.replace(STATES, ''));
  } else if (read.cssRules) {
    for (let i = 0; i < read.cssRules.length; i++) selectorsOf(read.cssRules[i], into);
  }
  return into;
}

function mayMatch(selectors: string[], elements: Element[]): boolean {
  for (let s = 0; s < selectors.length; s++) {
    for (let i = 0; i < elements.length; i++) {
      try {
        if (elements[i].matches(selectors[s])) return true;
      } catch {
        return true;
      }
    }
  }
  return false;
}

/** What a sheet's rules declare: per rule (its selector, within its media), the properties, or null when some
 * rule is not a plain style rule, or a declaration is important, so that no cover can be judged. */
type Declared = Map<string, Set<string>> | null;

function declaredIn(rules: CSSRuleList, within: string, into: Map<string, Set<string>>): boolean {
  for (let i = 0; i < rules.length; i++) {
    const rule = rules[i] as CSSRule & {
      selectorText?: string;
      style?: CSSStyleDeclaration;
      cssRules?: CSSRuleList;
      conditionText?: string;
      media?: MediaList;
    };
    if (rule.selectorText !== undefined && rule.style !== undefined) {
      if (rule.cssRules !== undefined && rule.cssRules.length > 0) return false;
      const key = within + '\n' + rule.selectorText;
      let properties = into.get(key);
      if (properties === undefined) into.set(key, (properties = new Set()));
      for (let k = 0; k < rule.style.length; k++) {
        const name = rule.style[k];
        if (rule.style.getPropertyPriority(name) !== '') return false;
        properties.add(name);
      }
    } else if (rule.media !== undefined && rule.cssRules !== undefined && rule.selectorText === undefined) {
      if (!declaredIn(rule.cssRules, within + '@' + rule.media.mediaText, into)) return false;
    } else {
      return false;
    }
  }
  return true;
}

function declared(text: string): Declared {
  try {
    const probe = new CSSStyleSheet();
    probe.replaceSync(text);
    const into = new Map<string, Set<string>>();
    return declaredIn(probe.cssRules, '', into) ? into : null;
  } catch {
    return null;
  }
}

/** Whether every declaration of `older` is declared again by `newer` for the same selector: an older sheet
 * then decides nothing once the newer stands after it. */
function covers(newer: Declared, older: Declared): boolean {
  if (newer === null || older === null) return false;
  for (const [key, properties] of older) {
    const again = newer.get(key);
    if (again === undefined) return false;
    for (const name of properties) if (!again.has(name)) return false;
  }
  return true;
}

/** Whether a sheet declares any of the properties; true when it cannot be read. */
function declaresAny(sheet: Declared, properties: ReadonlySet<string>): boolean {
  if (sheet === null) return true;
  for (const names of sheet.values()) for (const name of names) if (properties.has(name)) return true;
  return false;
}

export interface Sheets {
  /** Whether the page still holds its sheet and the request brings a sheet or rules for it. */
  takes(req: AgentRequest): boolean;
  /** Takes the request's sheet or rules; false when the edit waits for its sheet (asked for). */
  take(req: AgentRequest): boolean;
  /** The editor's answer to a sheet asked for. */
  takeAnswered(req: AgentRequest): void;
}

/** The page's own stylesheet, found as the agent starts, before any page script ran. */
export function openSheets(link: AgentLink, send: Send, clearLive: () => void): Sheets {
  const compiledSheet = document.querySelector('head > style:not([data-mx-chrome])');
  let overrides: HTMLStyleElement[] = [];
  /** How many appended sheets still decide something, and what the newest declares. */
  let counting = 0;
  let newestDeclared: Declared = null;
  /** The editor's own sheets' text and every property they declare (null: read as declaring everything). */
  let chromeRead: { text: string; properties: Set<string> | null } | null = null;
  let pendingCss: string | null = null;
  let compactTimer: ReturnType<typeof setTimeout> | null = null;
  /** The request id of the newest edit taken whose sheet the agent does not hold, and whether it was asked for. */
  let sheetVersion: unknown = null;
  let sheetAsked = false;
  /** An edit left unanswered until its sheet comes. */
  let waitingEdit: { kind: string; requestId: unknown } | null = null;
  // The same later rules come with every edit of the same elements: they are read once, each rule kept with its
  // selectors (a media block's: those of its rules), states taken out, and tried against the page at each edit.
  let probed: { text: string | null; rules: ProbedRule[] | null } = { text: null, rules: null };

  function replaceSheet(sheet: Element, css: string): void {
    if (compactTimer !== null) {
      clearTimeout(compactTimer);
      compactTimer = null;
    }
    pendingCss = null;
    sheetVersion = null;
    sheetAsked = false;
    waitingEdit = null;
    sheet.textContent = css;
    for (let i = 0; i < overrides.length; i++) overrides[i].remove();
    overrides = [];
    counting = 0;
    newestDeclared = null;
  }
  function askSheet(): void {
    if (sheetVersion === null) return;
    sheetAsked = true;
    link.askSheet(sheetVersion);
  }
  function takeAnswered(req: AgentRequest): void {
    if (!sheetAsked || req.requestId !== sheetVersion || typeof req.css !== 'string') return;
    if (compiledSheet === null || !compiledSheet.isConnected) return;
    const edit = waitingEdit;
    replaceSheet(compiledSheet, req.css);
    if (edit !== null) {
      clearLive();
      send({ kind: edit.kind, requestId: edit.requestId, ok: true });
    }
  }
  /** The editor's own sheets after the page's sheet, as text; null when the page has a sheet of its own there. */
  function chromeAfterSheet(sheet: Element): string | null {
    if (sheet.parentNode !== document.head) return null;
    let text = '';
    for (let n = sheet.nextElementSibling; n; n = n.nextElementSibling) {
      const tag = n.tagName;
      if (tag === 'STYLE') {
        if (n.hasAttribute('data-mx-override')) continue;
        if (!n.hasAttribute('data-mx-chrome')) return null;
        text += '\n' + n.textContent;
      } else if (tag === 'LINK') {
        return null;
      }
    }
    return text;
  }
  function probeRules(text: string): ProbedRule[] | null {
    if (probed.text === text) return probed.rules;
    let probe: CSSStyleSheet;
    try {
      probe = new CSSStyleSheet();
      probe.replaceSync(text);
    } catch {
      return null;
    }
    const rules: ProbedRule[] = [];
    for (let k = 0; k < probe.cssRules.length; k++) {
      rules.push({ rule: probe.cssRules[k], selectors: selectorsOf(probe.cssRules[k], []) });
    }
    probed = { text, rules };
    return rules;
  }
  function competing(text: string, ids: unknown): string {
    if (!Array.isArray(ids)) return text;
    const rules = probeRules(text);
    if (rules === null) return text;
    const elements: Element[] = [];
    for (let i = 0; i < ids.length; i++) {
      const found = document.querySelectorAll('.el-' + String(ids[i]).replace(/[^A-Za-z0-9_-]/g, ''));
      for (let j = 0; j < found.length; j++) elements.push(found[j]);
    }
    if (elements.length === 0) return '';
    const kept: string[] = [];
    for (let k = 0; k < rules.length; k++) {
      if (mayMatch(rules[k].selectors, elements)) kept.push(rules[k].rule.cssText);
    }
    return kept.join('\n');
  }
  function chromeProperties(chrome: string): Set<string> | null {
    if (chromeRead === null || chromeRead.text !== chrome) {
      const read = declared(chrome);
      let properties: Set<string> | null = null;
      if (read !== null) {
        properties = new Set();
        for (const names of read.values()) for (const name of names) properties.add(name);
      }
      chromeRead = { text: chrome, properties };
    }
    return chromeRead.properties;
  }
  function appendOverride(sheet: Element, rules: string, chrome: string, css: string | null, version: unknown): void {
    const own = declared(rules);
    const chromeProps = chrome === '' ? new Set<string>() : chromeProperties(chrome);
    const repeat = chromeProps === null || declaresAny(own, chromeProps);
    const text = repeat ? rules + chrome : rules;
    const now = repeat ? declared(text) : own;
    if (!covers(now, newestDeclared)) counting += 1;
    newestDeclared = now;
    const added = document.createElement('style');
    added.setAttribute('data-mx-override', '');
    added.textContent = text;
    document.head.appendChild(added);
    overrides.push(added);
    pendingCss = css;
    sheetVersion = css === null ? version : null;
    sheetAsked = false;
    if (compactTimer !== null) clearTimeout(compactTimer);
    compactTimer = setTimeout(
      () => {
        compactTimer = null;
        if (!sheet.isConnected) return;
        if (pendingCss !== null) replaceSheet(sheet, pendingCss);
        else askSheet();
      },
      counting >= OVERRIDE_COUNT ? FOLD_SOON_MS : FOLD_AFTER_MS,
    );
  }
  function takes(req: AgentRequest): boolean {
    return (
      compiledSheet !== null &&
      compiledSheet.isConnected &&
      (typeof req.css === 'string' || typeof req.append === 'string')
    );
  }
  function take(req: AgentRequest): boolean {
    if (compiledSheet === null) return true;
    const css = typeof req.css === 'string' ? req.css : null;
    // Rules appended while an edit waits would stand over the older sheet the page still shows.
    const append = typeof req.append === 'string' ? req.append : null;
    const appendable = append !== null && overrides.length < OVERRIDE_LIMIT && waitingEdit === null;
    const chrome = appendable ? chromeAfterSheet(compiledSheet) : null;
    if (chrome !== null && append !== null) {
      const later = typeof req.later === 'string' ? competing(req.later, req.ids) : '';
      appendOverride(compiledSheet, append + (later === '' ? '' : '\n\n' + later), chrome, css, req.requestId);
      return true;
    }
    if (css !== null) {
      replaceSheet(compiledSheet, css);
      return true;
    }
    if (compactTimer !== null) {
      clearTimeout(compactTimer);
      compactTimer = null;
    }
    pendingCss = null;
    sheetVersion = req.requestId;
    waitingEdit = { kind: 'restyled', requestId: req.requestId };
    askSheet();
    return false;
  }
  return { takes, take, takeAnswered };
}
