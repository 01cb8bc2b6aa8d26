// The mechanical checks a corpus record passes before it ships: the structural rules beyond the schema, the
// template placeholders, tag and brace balance, data files, linkage across the corpus and the pinned library
// files. Pure functions over records; the test feeds them the corpus and fails on any finding.
import type { SnippetV2 } from '../../src/corpus/snippetRecord';
import { HOOK_TAXONOMY } from '../../src/corpus/hooks';
import { OPTIONAL_END_TAGS, VOID_ELEMENTS } from '../../src/util/htmlTags';

export interface Finding {
  id: string;
  message: string;
}

// The taxonomy and its assembly weights are the application's own table.
export { HOOK_TAXONOMY } from '../../src/corpus/hooks';

export const PROVIDES_ROLES = new Set(['linked.trigger', 'linked.target', 'linked.endpoint', 'handler']);
export const ENGINE_SCRIPTS = new Set([
  'net-runtime',
  'browser-api-runtime',
  'canvas-runtime',
  'observer-runtime',
  'wasm-init',
]);

/** The pinned library files the page compiler ships for each library dependency, by catalogue name. */
export const VENDORED: Record<string, { version: string; files: string[] }> = {
  'tom-select': {
    version: '2.6.2',
    files: ['dist/css/tom-select.bootstrap5.min.css', 'dist/js/tom-select.base.min.js'],
  },
  'chart.js': { version: '4.6.1', files: ['dist/chart.umd.js'] },
};

// Handler PHP and SQL are absent: they ship as written, never rendered.
const SLOT_LANGUAGE: Record<string, 'html' | 'css' | 'js' | 'text'> = {
  html_code: 'html',
  css_code: 'css',
  javascript_code: 'js',
  data_code: 'text',
};

// The route table keeps one handler function per record whatever the number of placements, so nothing can
// fill a placeholder in these slots: it would reach the server as written.
const VERBATIM_SLOTS = ['php_code', 'sql_code'];

export interface PlaceholderRef {
  raw: string;
  name: string;
  region?: string;
  offset: number;
}

const PLACEHOLDER = /\{\{\s*([A-Za-z_][A-Za-z0-9_]*)\s*(?::\s*([A-Za-z_][A-Za-z0-9_]*))?\s*\}\}/g;

export function findPlaceholders(source: string): PlaceholderRef[] {
  const found: PlaceholderRef[] = [];
  for (const match of source.matchAll(PLACEHOLDER)) {
    found.push({ raw: match[0], name: match[1], region: match[2], offset: match.index ?? 0 });
  }
  return found;
}

const REGEX_PRECEDERS = new Set([
  '(',
  ',',
  '=',
  ':',
  '[',
  '!',
  '&',
  '|',
  '?',
  '{',
  '}',
  ';',
  '+',
  '-',
  '*',
  '%',
  '~',
  '^',
]);
const REGEX_WORDS = new Set(['return', 'typeof', 'case', 'in', 'of', 'delete', 'void', 'do', 'else', 'yield', 'await']);

/** Whether the text ends inside an unclosed quoted run, skipping comments and regular-expression literals. */
export function endsInsideQuotes(text: string): boolean {
  let quote: string | null = null;
  let lastSignificant = '';
  let lastWord = '';
  let i = 0;
  while (i < text.length) {
    const c = text[i];
    if (quote !== null) {
      if (c === '\\') i += 2;
      else {
        if (c === quote) {
          quote = null;
          lastSignificant = c;
          lastWord = '';
        }
        i += 1;
      }
      continue;
    }
    if (c === '\\') {
      i += 2;
      continue;
    }
    if (c === '"' || c === "'" || c === '`') {
      quote = c;
      i += 1;
      continue;
    }
    if (c === '/' && text[i + 1] === '/') {
      const end = text.indexOf('\n', i);
      i = end === -1 ? text.length : end;
      continue;
    }
    if (c === '/' && text[i + 1] === '*') {
      const end = text.indexOf('*/', i + 2);
      i = end === -1 ? text.length : end + 2;
      continue;
    }
    if (c === '/' && (lastSignificant === '' || REGEX_PRECEDERS.has(lastSignificant) || REGEX_WORDS.has(lastWord))) {
      let j = i + 1;
      let closed = false;
      while (j < text.length && text[j] !== '\n') {
        if (text[j] === '\\') j += 2;
        else if (text[j] === '/') {
          closed = true;
          break;
        } else j += 1;
      }
      if (!closed) return false;
      j += 1;
      while (j < text.length && /[a-z]/.test(text[j])) j += 1;
      i = j;
      lastSignificant = '/';
      lastWord = '';
      continue;
    }
    if (!/\s/.test(c)) {
      lastSignificant = c;
      lastWord = /[A-Za-z0-9_$]/.test(c) ? lastWord + c : '';
    } else {
      lastWord = '';
    }
    i += 1;
  }
  return quote !== null;
}

export type EscapingContext =
  'html-text' | 'html-attribute' | 'css-value' | 'css-string' | 'css-url' | 'js-string' | 'js-number' | 'plain-text';

/** The escaping context of a placeholder; record markup here never carries script or style blocks. */
export function contextAt(source: string, offset: number, language: 'html' | 'css' | 'js' | 'text'): EscapingContext {
  const before = source.slice(0, offset);
  if (language === 'text') return 'plain-text';
  if (language === 'css') {
    const url = before.lastIndexOf('url(');
    if (url !== -1 && !before.slice(url).includes(')')) return 'css-url';
    return endsInsideQuotes(before) ? 'css-string' : 'css-value';
  }
  if (language === 'js') return endsInsideQuotes(before) ? 'js-string' : 'js-number';
  return before.lastIndexOf('<') > before.lastIndexOf('>') ? 'html-attribute' : 'html-text';
}

const JS_LITERAL = /^(-?(\d+(\.\d*)?|\.\d+)([eE][+-]?\d+)?|true|false)$/;

export function hasForbiddenUrlScheme(value: string): boolean {
  let text = value.trim();
  if (text === '') return false;
  text = text
    .replace(/&#x([0-9a-f]+);?/gi, (_m, hex: string) => String.fromCodePoint(parseInt(hex, 16)))
    .replace(/&#(\d+);?/g, (_m, dec: string) => String.fromCodePoint(parseInt(dec, 10)))
    .replace(/&(colon|semi);?/gi, ':')
    .replace(/&amp;?/gi, '&')
    .replace(/\p{Cc}/gu, '')
    .toLowerCase();
  return ['javascript:', 'vbscript:', 'data:text/html'].some((scheme) => text.startsWith(scheme));
}

/** A value escaped for the place it lands, as the page compiler writes it. */
export function escapeFor(value: string, context: EscapingContext): string {
  switch (context) {
    case 'html-text':
      return value.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
    case 'html-attribute':
      return escapeFor(value, 'html-text').replace(/"/g, '&quot;').replace(/'/g, '&#39;');
    case 'css-value':
      return value
        .replace(/\/\*[\s\S]*?\*\//g, '')
        .replace(/\/\*|\*\//g, '')
        .replace(/[;{}<>]/g, '');
    case 'css-string':
      return value.replace(/\\/g, '\\\\').replace(/"/g, '\\"').replace(/\n/g, '\\A ');
    case 'css-url':
      return encodeURI(value).replace(/'/g, '%27').replace(/\(/g, '%28').replace(/\)/g, '%29');
    case 'js-string':
      return value
        .replace(/\\/g, '\\\\')
        .replace(/(['"`])/g, '\\$1')
        .replace(/\$\{/g, '\\${')
        .replace(/\n/g, '\\n')
        .replace(/\r/g, '\\r')
        .replace(/</g, '\\u003c');
    default:
      return value;
  }
}

/** The record's slot rendered with its own defaults, or the reason it cannot be. */
export function renderWithDefaults(record: SnippetV2, slot: string): { text: string } | { error: string } {
  const source = (record.code_blocks as unknown as Record<string, string | null | undefined>)[slot];
  if (source === null || source === undefined) return { text: '' };
  const language = SLOT_LANGUAGE[slot] ?? 'text';
  const defaults = new Map(record.parameters.filter((p) => p.default !== null).map((p) => [p.name, p.default]));
  const regions = new Map((record.regions ?? []).filter((r) => r.empty === 'demo').map((r) => [r.name, r.demo ?? '']));
  let out = '';
  let last = 0;
  for (const ref of findPlaceholders(source)) {
    out += source.slice(last, ref.offset);
    last = ref.offset + ref.raw.length;
    const context = contextAt(source, ref.offset, language);
    let value: string;
    if (ref.region !== undefined || ref.name === 'children') {
      if (context !== 'html-text') return { error: `${slot}: ${ref.raw} is markup outside element content` };
      value = ref.region !== undefined ? (regions.get(ref.region) ?? '') : '';
    } else if (ref.name === 'id') value = 'snippet-id';
    else if (ref.name === 'class') value = 'snippet-class';
    else if (defaults.has(ref.name)) value = String(defaults.get(ref.name));
    else return { error: `${slot}: no default for ${ref.raw}` };
    if (context === 'js-number' && !JS_LITERAL.test(value)) {
      return {
        error: `${slot}: ${ref.raw} stands bare in code but its default ${JSON.stringify(value)} is not a number or boolean literal`,
      };
    }
    if ((context === 'html-attribute' || context === 'css-url') && hasForbiddenUrlScheme(value)) {
      return { error: `${slot}: ${ref.raw} has a default with a forbidden URL scheme` };
    }
    const markup = ref.region !== undefined || ref.name === 'children';
    out += markup ? value : escapeFor(value, context);
  }
  return { text: out + source.slice(last) };
}

export function checkHtmlBalance(html: string): { error: string | null; warning: string | null } {
  const cleaned = html
    .replace(/<!--[\s\S]*?-->/g, '')
    .replace(/(<script\b[^>]*>)[\s\S]*?(<\/script>)/gi, '$1$2')
    .replace(/(<style\b[^>]*>)[\s\S]*?(<\/style>)/gi, '$1$2');
  const stack: string[] = [];
  for (const match of cleaned.matchAll(/<(\/?)([a-zA-Z][a-zA-Z0-9-]*)\b[^>]*?(\/?)>/g)) {
    const name = match[2].toLowerCase();
    if (VOID_ELEMENTS.has(name) || match[3] === '/' || OPTIONAL_END_TAGS.has(name)) continue;
    if (match[1] !== '/') {
      stack.push(name);
      continue;
    }
    const open = stack.pop();
    if (open === undefined) return { error: `closing </${name}> with no matching opening tag`, warning: null };
    if (open !== name) return { error: `closing </${name}> does not match opening <${open}>`, warning: null };
  }
  if (stack.length === 0) return { error: null, warning: null };
  return { error: null, warning: `unclosed tag(s) at snippet boundary: ${[...new Set(stack)].join(', ')}` };
}

export function checkCssBalance(css: string): string | null {
  let depth = 0;
  for (const c of css) {
    if (c === '{') depth += 1;
    if (c === '}') {
      depth -= 1;
      if (depth < 0) return 'unbalanced CSS braces: closing brace without an opening';
    }
  }
  return depth === 0 ? null : `unbalanced CSS braces: ${depth} block(s) unclosed`;
}

export function dataFileName(record: SnippetV2): string {
  const name = record.data_file_name;
  return typeof name === 'string' && name.trim() !== '' ? name : `${record.id}.json`;
}

const CODE_SLOTS = ['html_code', 'css_code', 'javascript_code', 'php_code', 'sql_code', 'data_code'];

/** The structural, placeholder and balance checks of one record; an empty list when it is fit to ship. */
export function checkRecord(record: SnippetV2, corpusIds: Set<string>): Finding[] {
  const findings: string[] = [];
  const blocks = record.code_blocks as unknown as Record<string, string | null | undefined>;

  for (const hook of record.hooks) {
    if (!HOOK_TAXONOMY.has(hook.name)) findings.push(`hook '${hook.name}' is not in the taxonomy`);
    else if (HOOK_TAXONOMY.get(hook.name) !== hook.weight)
      findings.push(`hook '${hook.name}' has weight ${hook.weight}, not ${HOOK_TAXONOMY.get(hook.name)}`);
  }

  const names = record.parameters.map((p) => p.name);
  for (const p of record.parameters) {
    if (p.type === 'range' && (p.min === null || p.max === null))
      findings.push(`parameter '${p.name}' is a range without min/max`);
    if (p.type === 'enum' && p.options.length === 0) findings.push(`parameter '${p.name}' is an enum without options`);
    if (p.type === 'enum' && p.default !== null && !p.options.includes(String(p.default)))
      findings.push(`parameter '${p.name}' has a default outside its options`);
    if (p.type === 'url' && typeof p.default === 'string' && hasForbiddenUrlScheme(p.default))
      findings.push(`parameter '${p.name}' has a default with a forbidden URL scheme`);
    if (p.type === 'number' || p.type === 'range') {
      for (const value of [p.default, p.mobile_override]) {
        if (value === null) continue;
        if (typeof value !== 'number') findings.push(`parameter '${p.name}' holds a value that is not a number`);
        else if ((p.min !== null && value < p.min) || (p.max !== null && value > p.max))
          findings.push(`parameter '${p.name}' holds ${value}, outside ${p.min}..${p.max}`);
      }
    }
    if (p.type === 'boolean' && p.default !== null && typeof p.default !== 'boolean')
      findings.push(`parameter '${p.name}' is a boolean with a default that is not`);
    if (p.type === 'color' && typeof p.default === 'string' && !/^#[0-9a-f]{6}$/i.test(p.default))
      findings.push(`parameter '${p.name}' has a colour default that is not #rrggbb`);
  }
  const duplicates = names.filter((name, i) => names.indexOf(name) !== i);
  for (const name of new Set(duplicates))
    findings.push(`two parameters are named '${name}'; one placeholder cannot stand for both`);

  const regionNames = new Set((record.regions ?? []).map((r) => r.name));
  const used = new Set<string>();
  for (const slot of CODE_SLOTS) {
    const source = blocks[slot];
    if (typeof source !== 'string') continue;
    for (const ref of findPlaceholders(source)) {
      if (ref.region !== undefined) {
        if (!regionNames.has(ref.region))
          findings.push(`${slot} references {{region:${ref.region}}} but no region declares it`);
        continue;
      }
      used.add(ref.name);
      if (!['id', 'class', 'children'].includes(ref.name) && !names.includes(ref.name)) {
        findings.push(`${slot} references {{${ref.name}}} but no parameter declares it`);
      }
    }
    if (/\[\[[A-Za-z_][A-Za-z0-9_]*\]\]/.test(source))
      findings.push(`${slot} still uses the retired [[NAME]] placeholder form`);
    if (VERBATIM_SLOTS.includes(slot) && findPlaceholders(source).length > 0) {
      findings.push(`${slot} carries a placeholder, but handler code ships verbatim and is never filled`);
    }
  }
  for (const name of names)
    if (!used.has(name)) findings.push(`parameter '${name}' is declared but never referenced in the code`);
  for (const region of regionNames) {
    if (!findPlaceholders(blocks.html_code ?? '').some((ref) => ref.region === region))
      findings.push(`region '${region}' has no slot in the markup`);
  }

  for (const entry of [...record.requires, ...record.substitutable_for]) {
    if (!entry.startsWith('linked.') && !PROVIDES_ROLES.has(entry) && !corpusIds.has(entry))
      findings.push(`references unknown snippet '${entry}'`);
  }
  if (record.substitutable_for.includes(record.id) || record.requires.includes(record.id))
    findings.push('names itself in requires or substitutable_for');

  for (const property of record.scope?.properties ?? []) {
    if (!new RegExp(`var\\(--mx-inh-${property}(?![-\\w])`).test(blocks.css_code ?? '')) {
      findings.push(
        `scope declares '${property}' but record '${record.id}' does not consume var(--mx-inh-${property}) in its CSS`,
      );
    }
  }
  if (record.mobile.state === 'fixed') {
    if (!record.mobile.reason?.trim()) findings.push('mobile state is fixed but no reason is declared');
    if (!record.mobile.fallback?.trim()) findings.push('mobile state is fixed but no fallback behaviour is declared');
  }
  if (record.hooks.some((h) => h.name.startsWith('linked.')) && record.provides.length === 0) {
    findings.push('declares a linked.* hook but no provides role for the linker');
  }
  if (record.handler) {
    const fn = `mx_handler_${record.id.replace(/-/g, '_')}`;
    if (!new RegExp(`^function ${fn}\\(array \\$input\\)`, 'm').test(blocks.php_code ?? ''))
      findings.push(`php_code does not define ${fn}(array $input)`);
    if (/<\?php/.test(blocks.php_code ?? '')) findings.push('php_code carries an opening tag');
    if (/\b(sqlite|mysql)\b/i.test(blocks.php_code ?? '') || /new PDO/.test(blocks.php_code ?? ''))
      findings.push('php_code names an engine or builds a connection');
  }
  if (record.navigation && record.code_scope === 'fragment')
    findings.push('a navigation record cannot be a script fragment');

  // Rendering with the defaults and the balance of what ships.
  for (const slot of ['html_code', 'css_code', 'javascript_code', 'data_code']) {
    const rendered = renderWithDefaults(record, slot);
    if ('error' in rendered) {
      findings.push(rendered.error);
      continue;
    }
    if (slot === 'html_code' && rendered.text !== '') {
      const balance = checkHtmlBalance(rendered.text);
      if (balance.error) findings.push(`html: ${balance.error}`);
      if (balance.warning) findings.push(`html: ${balance.warning}`);
      if (/<(script|style)\b/i.test(blocks.html_code ?? ''))
        findings.push('html: markup carries its own script or style block');
    }
    if (slot === 'css_code') {
      const css = checkCssBalance(rendered.text);
      if (css) findings.push(`css: ${css}`);
    }
    if (slot === 'data_code' && (blocks.data_code ?? '').trim() !== '') {
      const name = dataFileName(record).toLowerCase();
      if (name.endsWith('.json') || name.endsWith('.webmanifest')) {
        try {
          JSON.parse(rendered.text);
        } catch (error) {
          findings.push(`data: ${(error as Error).message}`);
        }
      }
    }
  }
  if (record.data_link && !(blocks.data_code ?? '').trim())
    findings.push('declares a data_link but has no data to link');

  return findings.map((message) => ({ id: record.id, message }));
}

/** The checks across the whole corpus: ids, data-file claims, linked roles, scripts and pinned files. */
export function checkCorpus(records: SnippetV2[], vendorFileExists: (path: string) => boolean): Finding[] {
  const findings: Finding[] = [];
  const ids = new Set(records.map((r) => r.id));
  if (ids.size !== records.length) findings.push({ id: 'corpus', message: 'two records share an id' });
  for (const record of records) findings.push(...checkRecord(record, ids));

  const claims = new Map<string, Set<string>>();
  for (const record of records) {
    if (!(record.code_blocks.data_code ?? '').trim()) continue;
    const name = dataFileName(record);
    if (!name.toLowerCase().endsWith('.json')) continue;
    const owners = claims.get(name) ?? new Set<string>();
    owners.add(record.id);
    claims.set(name, owners);
  }
  for (const [name, owners] of claims) {
    if (owners.size > 1)
      findings.push({
        id: [...owners][0],
        message: `two records claim the same JSON data file '${name}': ${[...owners].join(', ')}`,
      });
  }

  const provided = new Set<string>(records.flatMap((r) => r.provides));
  for (const record of records) {
    for (const role of record.requires.filter((entry) => PROVIDES_ROLES.has(entry))) {
      const satisfied = provided.has(role) || (role === 'linked.endpoint' && provided.has('linked.trigger'));
      if (!satisfied)
        findings.push({
          id: record.id,
          message: `Snippet '${record.id}' requires role '${role}' and no placed snippet provides it.`,
        });
    }
    for (const script of record.required_scripts) {
      const declarers = records.filter((r) => r.required_scripts.includes(script)).length;
      if (!ENGINE_SCRIPTS.has(script) && declarers < 2)
        findings.push({
          id: record.id,
          message: `Snippet '${record.id}' requires script '${script}' and no placed snippet supplies it.`,
        });
    }
    for (const dependency of record.dependencies) {
      const pinned = VENDORED[dependency];
      if (!pinned) continue;
      for (const file of pinned.files) {
        const path = `vendor/${dependency}/${pinned.version}/${file}`;
        if (!vendorFileExists(path))
          findings.push({ id: record.id, message: `the pinned file corpus/${path} is missing` });
      }
      if (!vendorFileExists(`vendor/${dependency}/LICENCE.txt`))
        findings.push({ id: record.id, message: `the licence of ${dependency} is missing` });
    }
  }
  return findings;
}
