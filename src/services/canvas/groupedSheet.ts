// The canvas's copy of a page with its elements' identical rules merged. Every element has a rule of its own, so
// a page of thousands of elements gives the engine thousands of declaration blocks to parse, match and compute
// one by one; elements whose rules say the same thing then share one block (and the engine's cache of computed
// values for it), which cuts the frame's parse, style and layout of a large page by a tenth to a fifth.
//
// The cascade stays as it was: only plain `.el-<id> {…}` rules move, each to the place of the first rule with
// the same declarations, and only over other elements' own rules of the same unbroken stretch, which match other
// elements. A rule never moves over a rule of its own element, and an element whose markup carries another
// element's class keeps its rules where they are. The compiled page itself is never changed: restyles are worked
// out on the compiled text, and replace or append to this sheet as they would to the compiled one.

import { braceBalance } from './sheetOverride';

/** An element's plain rule as the compiler writes it: `.el-<id> {`, its declarations, `}`. */
const PLAIN_RULE = /^(\s*)\.el-([A-Za-z0-9_-]+) \{\n([^{}]*\})$/;
/** Any rule of an element's own: the plain rule or a state rule. */
const OWN_RULE = /^\s*\.el-([A-Za-z0-9_-]+)(?::where\(:[a-z-]+\))? \{\n[^{}]*\}\s*$/;
/** A class attribute in markup, quoted or not. */
const CLASS_ATTRIBUTE = /\sclass\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'=<>`]+))/gi;
const ELEMENT_CLASS = /(?:^|\s)el-([A-Za-z0-9_-]+)(?=\s|$)/g;

interface Group {
  indent: string;
  selectors: string[];
  body: string;
}

/** The elements whose class is carried by a node that carries another element's class too. */
function sharedClassElements(markup: string): Set<string> {
  const shared = new Set<string>();
  for (const attribute of markup.matchAll(CLASS_ATTRIBUTE)) {
    const value = attribute[1] ?? attribute[2] ?? attribute[3] ?? '';
    if (value.indexOf('el-') === value.lastIndexOf('el-')) continue;
    const ids = [...value.matchAll(ELEMENT_CLASS)].map((m) => m[1]);
    if (ids.length > 1) for (const id of ids) shared.add(id);
  }
  return shared;
}

/** The sheet with each stretch of elements' own rules merged by identical declarations (blocks are one empty line apart). */
export function groupedElementRules(sheet: string, keepInPlace: ReadonlySet<string> = new Set()): string {
  // The sheet's closing white space is kept apart, so its last rule reads as the others do.
  const body = sheet.trimEnd();
  const blocks = body.split('\n\n');
  const out: (string | Group)[] = [];
  /** The stretch's groups by declarations, and where each element's latest rule stands in `out`. */
  let groups = new Map<string, { group: Group; at: number }>();
  let latest = new Map<string, number>();
  let depth = 0;
  let merged = false;
  for (const block of blocks) {
    const own = depth === 0 ? OWN_RULE.exec(block) : null;
    if (own === null) {
      // Anything else may match any element: no rule moves over it.
      if (groups.size > 0 || latest.size > 0) {
        groups = new Map();
        latest = new Map();
      }
      depth += braceBalance(block);
      out.push(block);
      continue;
    }
    const id = own[1];
    const plain = keepInPlace.has(id) ? null : PLAIN_RULE.exec(block);
    if (plain !== null) {
      const body = plain[3];
      const held = groups.get(body);
      const since = latest.get(id);
      if (held !== undefined && (since === undefined || since < held.at)) {
        held.group.selectors.push(`.el-${id}`);
        latest.set(id, held.at);
        merged = true;
        continue;
      }
      const group: Group = { indent: plain[1], selectors: [`.el-${id}`], body };
      groups.set(body, { group, at: out.length });
      latest.set(id, out.length);
      out.push(group);
      continue;
    }
    latest.set(id, out.length);
    out.push(block);
  }
  if (!merged) return sheet;
  return (
    out
      .map((entry) =>
        typeof entry === 'string' ? entry : `${entry.indent}${entry.selectors.join(', ')} {\n${entry.body}`,
      )
      .join('\n\n') + sheet.slice(body.length)
  );
}

/** The document with its head's sheet merged as above; any other document as it is. */
export function withGroupedElementRules(documentText: string): string {
  const open = '<style>';
  const start = documentText.indexOf(open);
  const headEnd = documentText.indexOf('</head>');
  if (start < 0 || headEnd < 0 || start > headEnd) return documentText;
  const from = start + open.length;
  const end = documentText.indexOf('</style>', from);
  if (end < 0) return documentText;
  const sheet = documentText.slice(from, end);
  const grouped = groupedElementRules(sheet, sharedClassElements(documentText.slice(end)));
  return grouped === sheet ? documentText : documentText.slice(0, from) + grouped + documentText.slice(end);
}
