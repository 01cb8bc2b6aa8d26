// The page gate: the one definition of "fit to write". A structural stage (the assembled document agrees with
// itself and with the tree) and a syntax stage (the stylesheet balances, the script parses). Any error finding
// refuses the file; there is no way past it.
import { parse } from 'acorn';
import { endOfStringOrComment } from '../../compiler/cssScan';
import type { CompilerWarning, CompilerWarningCode } from '../../compiler/types';
import { COMPILER_WARNING_SEVERITY } from '../../compiler/types';
import { OPTIONAL_END_TAGS, VOID_ELEMENTS } from '../../util/htmlTags';

export interface PageGateInput {
  /** Compiled body markup. */
  html: string;
  css: string;
  /** The assembled script. */
  js: string;
  /** The complete document. */
  documentHtml: string;
  /** The compiler's warnings in emission order. */
  warnings: readonly CompilerWarning[];
  /** Every element id of the tree in walk order. */
  elementIds: readonly string[];
}

export type PageGateStage = 'structural' | 'syntax';

export interface PageGateFinding {
  stage: PageGateStage;
  severity: 'error' | 'warning';
  message: string;
}

export interface PageGateResult {
  findings: PageGateFinding[];
  errorCount: number;
  warningCount: number;
  stagesExecuted: PageGateStage[];
}

/**
 * Whether a compiler warning of this code refuses the page: the compiler's severity table decides, and a code
 * it does not list refuses, so a new code blocks until it is classified.
 */
export function isBlockingCompilerCode(code: string): boolean {
  return (
    !Object.hasOwn(COMPILER_WARNING_SEVERITY, code) ||
    COMPILER_WARNING_SEVERITY[code as CompilerWarningCode] === 'error'
  );
}

const OPAQUE_OPEN = /<(script|style)\b[^>]*>/gi;
const OPAQUE_CLOSE: Readonly<Record<string, RegExp>> = { script: /<\/script\s*>/gi, style: /<\/style\s*>/gi };

/**
 * The document with comments and the contents of script and style elements removed (a comment or element left
 * open runs to the end). Scanned with plain searches: a pattern naming the opening tag again to find its close
 * leaves the engine's compiled matcher and crawls a page's inlined script character by character.
 */
export function stripOpaque(html: string): string {
  let text = '';
  let from = 0;
  for (let at = html.indexOf('<!--'); at >= 0; at = html.indexOf('<!--', from)) {
    text += html.slice(from, at);
    const end = html.indexOf('-->', at + 4);
    from = end < 0 ? html.length : end + 3;
  }
  text = from === 0 ? html : text + html.slice(from);
  let out = '';
  from = 0;
  OPAQUE_OPEN.lastIndex = 0;
  for (let m = OPAQUE_OPEN.exec(text); m !== null; m = OPAQUE_OPEN.exec(text)) {
    const contentStart = m.index + m[0].length;
    out += text.slice(from, contentStart);
    const close = OPAQUE_CLOSE[m[1]!.toLowerCase()]!;
    close.lastIndex = contentStart;
    const closing = close.exec(text);
    from = closing === null ? text.length : closing.index;
    OPAQUE_OPEN.lastIndex = from;
  }
  return out + text.slice(from);
}

interface TagBalance {
  error: string | null;
  unclosed: string[];
}

function isAsciiLetter(c: number): boolean {
  return (c >= 65 && c <= 90) || (c >= 97 && c <= 122);
}

function isTagNamePart(c: number): boolean {
  return isAsciiLetter(c) || (c >= 48 && c <= 57) || c === 45;
}

/** The tag that opens at `lt`: whether it closes, where its name and the tag end; null when none opens there. A tag is
 * "<", an optional "/", an ASCII name, then quoted runs or anything but a quote or ">" up to its ">". */
function tagAt(text: string, lt: number): { closing: boolean; nameEnd: number; end: number } | null {
  const n = text.length;
  let i = lt + 1;
  const closing = text.charCodeAt(i) === 47;
  if (closing) i += 1;
  if (!isAsciiLetter(text.charCodeAt(i))) return null;
  i += 1;
  while (i < n && isTagNamePart(text.charCodeAt(i))) i += 1;
  const nameEnd = i;
  while (i < n) {
    const c = text.charCodeAt(i);
    if (c === 62) return { closing, nameEnd, end: i };
    if (c === 34 || c === 39) {
      const close = text.indexOf(c === 34 ? '"' : "'", i + 1);
      if (close < 0) return null;
      i = close + 1;
    } else i += 1;
  }
  return null;
}

/** Read by code unit: a page's document is close to a megabyte, and a pattern with alternatives inside a
 * repetition crawls it. */
export function tagBalance(documentHtml: string): TagBalance {
  const text = stripOpaque(documentHtml);
  const stack: string[] = [];
  for (let lt = text.indexOf('<'); lt >= 0;) {
    const tag = tagAt(text, lt);
    if (tag === null) {
      lt = text.indexOf('<', lt + 1);
      continue;
    }
    const nameStart = tag.closing ? lt + 2 : lt + 1;
    const name = text.slice(nameStart, tag.nameEnd).toLowerCase();
    const selfClosed = !tag.closing && text.slice(tag.nameEnd, tag.end).trimEnd().endsWith('/');
    lt = text.indexOf('<', tag.end + 1);
    if (VOID_ELEMENTS.has(name) || OPTIONAL_END_TAGS.has(name) || selfClosed) continue;
    if (!tag.closing) {
      stack.push(name);
      continue;
    }
    const open = stack.pop();
    if (open === undefined) return { error: `closing </${name}> with no matching opening tag`, unclosed: [] };
    if (open !== name) return { error: `closing </${name}> does not match opening <${open}>`, unclosed: [] };
  }
  return { error: null, unclosed: [...new Set(stack)] };
}

/** Where a string or comment opens or a brace stands: every other code unit only moves the reading on. */
const CSS_STOP = /["'{}]|\/\*/g;

/** One reading of the stylesheet, jumping between the places `CSS_STOP` finds. Stepping through a page's few
 * hundred kilobytes a character at a time, twice, took a few milliseconds in the window but hundreds in Node
 * once its engine had optimised the loop. */
function cssFindings(css: string): string[] {
  const out: string[] = [];
  let depth = 0;
  let closedTooOften = false;
  CSS_STOP.lastIndex = 0;
  for (let stop = CSS_STOP.exec(css); stop !== null; stop = CSS_STOP.exec(css)) {
    const at = stop.index;
    const c = css.charCodeAt(at);
    if (c === 123) depth += 1;
    else if (c === 125) {
      depth -= 1;
      if (depth < 0) closedTooOften = true;
    } else if (c === 47 && css.indexOf('*/', at + 2) < 0) {
      // Everything after it is the comment: nothing more to read.
      out.push('css: a comment is opened and never closed, so every rule after it is part of the comment');
      break;
    } else CSS_STOP.lastIndex = endOfStringOrComment(css, at);
  }
  // Counted up to the first brace that closes nothing; the comment is looked for through the whole stylesheet.
  if (closedTooOften) return [...out, 'css: unbalanced braces, a closing brace has no opening one'];
  if (depth !== 0) out.push(`css: unbalanced braces, ${depth} block(s) unclosed`);
  return out;
}

// The panel gates the same script again on every change of a field that does not touch it (the title, the
// file name), and a large page's script is a few hundred kilobytes to parse: the last answers are kept by their
// script text.
const PARSE_MEMORY = 16;
const parsed = new Map<string, string | null>();

/** The parser's first message for the script read as the body of a classic function, or null when it parses. */
export function scriptParseError(js: string): string | null {
  const known = parsed.get(js);
  if (known !== undefined) return known;
  const answer = parseScript(js);
  if (parsed.size >= PARSE_MEMORY) parsed.delete(parsed.keys().next().value as string);
  parsed.set(js, answer);
  return answer;
}

function parseScript(js: string): string | null {
  try {
    parse(js, { ecmaVersion: 'latest', sourceType: 'script', allowReturnOutsideFunction: true });
    return null;
  } catch (error) {
    if (!(error instanceof SyntaxError)) throw error;
    // The parser ends its message with "(line:column)"; an unexpected token is named as well.
    let message = error.message.replace(/ \(\d+:\d+\)$/, '');
    const at = (error as SyntaxError & { pos?: number }).pos;
    if (message === 'Unexpected token' && typeof at === 'number') {
      const token = /^(?:[A-Za-z_$][\w$]*|\S)/.exec(js.slice(at));
      if (token !== null) message += ` ${token[0]}`;
    }
    return message.split('\n')[0]!;
  }
}

const BEFORE_RETURN = new Set([';', '{', '}', ')', ':', '"', "'", '`'].map((c) => c.charCodeAt(0)));
const NONE = -1;

/** Whether the code unit is one `\s` matches (the script's white space and line ends). */
function isSpace(c: number): boolean {
  if (c <= 32) return c === 32 || (c >= 9 && c <= 13);
  if (c < 160) return false;
  return (
    c === 160 ||
    c === 0x1680 ||
    (c >= 0x2000 && c <= 0x200a) ||
    c === 0x2028 ||
    c === 0x2029 ||
    c === 0x202f ||
    c === 0x205f ||
    c === 0x3000 ||
    c === 0xfeff
  );
}

/** Whether the code unit continues an ASCII identifier. */
function isIdentifierPart(c: number): boolean {
  return (c >= 48 && c <= 57) || (c >= 65 && c <= 90) || (c >= 97 && c <= 122) || c === 95 || c === 36;
}

/** Whether the script holds a return statement outside every function. Read by code unit: a page's script is
 * a few hundred kilobytes. */
export function hasTopLevelReturn(js: string): boolean {
  let depth = 0;
  let previous = NONE;
  const n = js.length;
  for (let i = 0; i < n;) {
    const c = js.charCodeAt(i);
    if (c === 34 || c === 39 || c === 96) {
      let j = i + 1;
      while (j < n) {
        const d = js.charCodeAt(j);
        if (d === c) break;
        j += d === 92 ? 2 : 1;
      }
      i = j + 1;
      previous = c;
      continue;
    }
    if (c === 47 && js.charCodeAt(i + 1) === 47) {
      const end = js.indexOf('\n', i + 2);
      if (end < 0) return false;
      i = end + 1;
      continue;
    }
    if (c === 47 && js.charCodeAt(i + 1) === 42) {
      const end = js.indexOf('*/', i + 2);
      if (end < 0) return false;
      i = end + 2;
      continue;
    }
    if (c === 123) depth += 1;
    else if (c === 125) depth = Math.max(0, depth - 1);
    if (
      depth === 0 &&
      c === 114 &&
      js.startsWith('return', i) &&
      !(i + 6 < n && isIdentifierPart(js.charCodeAt(i + 6))) &&
      (previous === NONE || BEFORE_RETURN.has(previous))
    ) {
      return true;
    }
    if (!isSpace(c)) previous = c;
    i += 1;
  }
  return false;
}

export function checkPage(input: PageGateInput): PageGateResult {
  const findings: PageGateFinding[] = [];
  const structural = (severity: 'error' | 'warning', message: string) =>
    findings.push({ stage: 'structural', severity, message });
  const syntax = (message: string) => findings.push({ stage: 'syntax', severity: 'error', message });

  const balance = tagBalance(input.documentHtml);
  if (balance.error !== null && balance.error.includes('script')) {
    structural(
      'error',
      `html: the page's script contains the text </script>, which ends the script element early and leaves the rest of the script as page text (${balance.error})`,
    );
  } else if (balance.error !== null) {
    structural('error', `html: ${balance.error}`);
  } else if (balance.unclosed.length > 0) {
    structural('error', `html: unclosed tag(s): ${balance.unclosed.join(', ')}`);
  }
  for (const w of input.warnings) {
    structural(isBlockingCompilerCode(w.code) ? 'error' : 'warning', `${w.code}: ${w.message}`);
  }
  const present = new Set<string>();
  for (const m of input.html.matchAll(/data-el-id="([^"]*)"/g)) present.add(m[1]!);
  const missing = input.elementIds.filter((id) => !present.has(id));
  if (missing.length > 0) structural('error', `markup carries no element for ${missing.join(', ')}`);

  for (const message of cssFindings(input.css)) syntax(message);
  if (input.js.trim() !== '') {
    const parseError = scriptParseError(input.js);
    if (parseError !== null) syntax(`javascript: ${parseError}`);
    else if (hasTopLevelReturn(input.js)) {
      syntax('javascript: a top-level return is not allowed in a classic script, and the page would fail on load');
    }
  }
  const errorCount = findings.filter((f) => f.severity === 'error').length;
  return { findings, errorCount, warningCount: findings.length - errorCount, stagesExecuted: ['structural', 'syntax'] };
}
