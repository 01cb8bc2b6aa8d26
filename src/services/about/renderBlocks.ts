// The Markdown subset of the attribution document, read into plain-text blocks: headings, list items,
// paragraphs and rules. Inline markers resolve to text; nothing is ever turned into markup.

export interface Block {
  text: string;
  kind: 'heading' | 'item' | 'text' | 'rule';
  /** Heading depth; 0 for every other kind. */
  level: number;
}

const RULE = /^(-{3,}|\*{3,}|_{3,})$/;
const HEADING = /^(#{1,6})\s+(.*)$/;
const ITEM = /^[-*]\s+(.*)$/;

interface Marker {
  at: number;
  length: number;
  text: string;
}

// The earliest marker from a position; at the same position the longer one.
function nextMarker(source: string, from: number): Marker | null {
  const found: Marker[] = [];
  const code = /`([^`]+)`/g;
  code.lastIndex = from;
  const c = code.exec(source);
  if (c) found.push({ at: c.index, length: c[0].length, text: c[1] });
  const strong = /\*\*(.+?)\*\*/g;
  strong.lastIndex = from;
  const s = strong.exec(source);
  if (s) found.push({ at: s.index, length: s[0].length, text: inline(s[1]) });
  const emphasis = /(?<!\*)\*(?!\*)([^*]+?)(?<!\*)\*(?!\*)/g;
  emphasis.lastIndex = from;
  const e = emphasis.exec(source);
  if (e) found.push({ at: e.index, length: e[0].length, text: inline(e[1]) });
  const link = /\[([^\]]*)\]\(([^)\s]*)\)/g;
  link.lastIndex = from;
  const l = link.exec(source);
  if (l) found.push({ at: l.index, length: l[0].length, text: `${inline(l[1])} (${l[2]})` });
  if (found.length === 0) return null;
  found.sort((a, b) => a.at - b.at || b.length - a.length);
  return found[0];
}

/** Inline markers resolved to plain text in one left-to-right scan. */
export function inline(source: string): string {
  let out = '';
  let at = 0;
  for (;;) {
    const marker = nextMarker(source, at);
    if (!marker) return out + source.slice(at);
    out += source.slice(at, marker.at) + marker.text;
    at = marker.at + marker.length;
  }
}

export function renderBlocks(markdown: string): Block[] {
  const blocks: Block[] = [];
  let open: { kind: 'item' | 'text' | 'heading'; raw: string; level: number } | null = null;
  const close = () => {
    if (open) blocks.push({ text: inline(open.raw), kind: open.kind, level: open.level });
    open = null;
  };
  for (const rawLine of markdown.split('\n')) {
    const line = rawLine.replace(/\r$/, '').trim();
    if (line === '') {
      close();
      continue;
    }
    if (RULE.test(line)) {
      close();
      blocks.push({ text: '', kind: 'rule', level: 0 });
      continue;
    }
    const heading = HEADING.exec(line);
    if (heading) {
      close();
      blocks.push({ text: inline(heading[2].trim()), kind: 'heading', level: heading[1].length });
      continue;
    }
    const item = ITEM.exec(line);
    if (item) {
      close();
      open = { kind: 'item', raw: item[1], level: 0 };
      continue;
    }
    if (open) open.raw += ' ' + line;
    else open = { kind: 'text', raw: line, level: 0 };
  }
  close();
  return blocks;
}
