// The page's compiled stylesheet as edits restyle it.
//
// A new sheet text restyles the whole page; a sheet appended after the rest restyles only what its rules match.
// Edits come as appended sheets (the editor checked they mean the same as the new text), which are folded into
// the page's sheet once the editing has paused for a while (folding restyles the whole page, so not between the
// edits of one sitting). Once many have piled up a short pause will do; only past a hard limit is the sheet
// replaced in an edit, whose paint then waits for the whole page's restyle.
// Appended rules mostly come without the whole sheet (a large page's sheet is costly to send on every edit): the
// fold then asks the editor for the sheet of the newest edit taken, and takes only that one, so a sheet older
// than the rules appended since is never folded in. An edit the page cannot take appended, arriving without its
// sheet, waits for it the same way and is answered once the sheet is in.

import type { AgentLink, AgentRequest, Send } from './link';

const OVERRIDE_COUNT = 32;
const OVERRIDE_LIMIT = 128;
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
  function appendOverride(sheet: Element, rules: string, css: string | null, version: unknown): void {
    const added = document.createElement('style');
    added.setAttribute('data-mx-override', '');
    added.textContent = rules;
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
      overrides.length >= OVERRIDE_COUNT ? FOLD_SOON_MS : FOLD_AFTER_MS,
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
      appendOverride(compiledSheet, append + (later === '' ? '' : '\n\n' + later) + chrome, css, req.requestId);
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
