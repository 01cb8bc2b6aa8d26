// The pages bench/compile measures in Node and in the web engine: a site of tokens, themes, pages and
// assets, and generated pages of any element count grown with the tree operations the editor uses.
//
// A page is grown with the tree operations the editor uses: section templates (text, images, lists, links,
// forms with a handler, placed library records with children in their regions, anchored badges, state
// styles) are built once, then cloned into the page's main element in a seeded order with their texts and
// styles varied, until the page holds the element count asked for.

import { compile } from '../src/compiler/compile';
import { buildDocumentHtml } from '../src/compiler/document';
import { forgetCompiles } from '../src/compiler/recompile';
import type { CompileOptions, NavPage } from '../src/compiler/types';
import type { SnippetRegistry } from '../src/corpus/snippetRecord';
import { cloneSubtreeInto } from '../src/ir/clone';
import { convertKind, setAnchor } from '../src/ir/convert';
import { setLayout, setStateStyle, setStyle } from '../src/ir/edit';
import type { ElementId, ElementType } from '../src/ir/ids';
import { createElement, createTree, withElements } from '../src/ir/insert';
import { placeSnippetIn } from '../src/ir/place';
import { isRefused } from '../src/ir/refusal';
import { satisfyRole } from '../src/ir/requirements';
import type { DesignToken, Element, ElementTree, FieldDescriptor } from '../src/ir/types';

/** mulberry32, so every run builds the same pages. */
export function seeded(seed: number): () => number {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

// ---- Building with the tree operations ----------------------------------------------------------------

interface Extra {
  name?: string;
  props?: Record<string, unknown>;
  style?: Record<string, string | number>;
  region?: string;
  schema?: FieldDescriptor[];
  params?: Record<string, string | number | boolean>;
}

class Builder {
  tree: ElementTree;

  constructor(
    readonly registry: SnippetRegistry,
    tree: ElementTree = createTree('div'),
  ) {
    this.tree = tree;
  }

  get root(): ElementId {
    return this.tree.root;
  }

  private amend(id: ElementId, extra: Extra): void {
    const element = this.tree.elements.get(id)!;
    const changed: Record<string, unknown> = { ...element };
    if (extra.props !== undefined) changed.props = { ...(element.props as Record<string, unknown>), ...extra.props };
    if (extra.schema !== undefined) changed.schema = extra.schema;
    if (extra.params !== undefined) changed.params = { ...element.params, ...extra.params };
    this.tree = withElements(this.tree, [changed as unknown as Element]);
  }

  add(parent: ElementId, type: ElementType, extra: Extra = {}): ElementId {
    const outcome = createElement(this.tree, parent, type, undefined, {
      name: extra.name,
      style: extra.style,
      region: extra.region,
    });
    if (isRefused(outcome)) throw new Error(outcome.refused);
    this.tree = outcome.tree;
    if (extra.props !== undefined || extra.schema !== undefined) this.amend(outcome.id, extra);
    return outcome.id;
  }

  place(parent: ElementId, snippetId: string, extra: Extra = {}): ElementId {
    const snippet = this.registry[snippetId];
    if (snippet === undefined) throw new Error(`${snippetId} is not in the corpus`);
    const outcome = placeSnippetIn(this.tree, { snippet, parentId: parent, registry: this.registry });
    if (outcome.id === null) throw new Error(outcome.refused);
    this.tree = outcome.tree;
    if (extra.params !== undefined) this.amend(outcome.id, extra);
    return outcome.id;
  }

  anchored(id: ElementId, left: number, top: number): void {
    this.tree = convertKind(this.tree, id, 'anchored');
    this.tree = setAnchor(this.tree, id, { strategy: 'scale', left, top, width: '12vw', height: 48 });
  }
}

const FIELDS: FieldDescriptor[] = [
  { name: 'name', type: 'text', label: 'Your name', required: true, validate: [{ kind: 'length', min: 2, max: 80 }] },
  { name: 'email', type: 'email', label: 'Email', required: true },
  { name: 'topic', type: 'select', label: 'Topic', required: false, options: ['Quote', 'Booking', 'Other'] },
  { name: 'message', type: 'textarea', label: 'Message', required: true, validate: [{ kind: 'length', max: 2000 }] },
];

const SECTION_STYLE = { padding: 'var(--mx-space-l) var(--mx-space)', 'background-color': 'var(--mx-surface)' };

/** The section templates, each built under the workbench root; answers their ids. */
function buildTemplates(b: Builder): ElementId[] {
  const sections: ElementId[] = [];
  const section = (name: string) => {
    const id = b.add(b.root, 'section', { name, style: SECTION_STYLE });
    sections.push(id);
    return id;
  };
  const text = (parent: ElementId, content: string, style?: Record<string, string | number>, region?: string) =>
    b.add(parent, 'text', { props: { content }, style, region });

  // Hero: a placed hero record, a lead text and a call to action with hover and focus styles.
  const hero = section('Hero');
  b.place(hero, 'hero-centered', { params: { headline: 'Joinery made to measure' } });
  text(hero, 'Kitchens, stairs and built-in storage,\nmade in our own workshop.', {
    'font-size': '1.25rem',
    color: 'var(--mx-muted)',
  });
  const cta = b.add(hero, 'button', {
    props: { label: 'Ask for a quote' },
    style: { 'background-color': 'var(--mx-brand)', color: '#fff', padding: '12px 20px' },
  });
  b.tree = setStateStyle(b.tree, cta, 'hover', { 'background-color': 'var(--mx-brand-dark)' });
  b.tree = setStateStyle(b.tree, cta, 'focus-visible', { outline: '2px solid var(--mx-brand)' });

  // Features: a grid of three hand-built cards and a placed highlight row.
  const features = section('Features');
  text(features, 'What we do', { 'font-size': '2rem', 'font-family': 'var(--mx-font-heading)' });
  const grid = b.add(features, 'div', { name: 'Grid', style: { gap: 'var(--mx-space)' } });
  b.tree = setLayout(b.tree, grid, { mode: 'grid', columns: 3 });
  for (const [title, picture] of [
    ['Kitchens', 'kitchen'],
    ['Stairs', 'stairs'],
    ['Storage', 'storage'],
  ]) {
    const card = b.add(grid, 'div', {
      name: `${title} card`,
      style: {
        padding: 'var(--mx-space)',
        'border-radius': 'var(--mx-radius)',
        'box-shadow': '0 1px 3px rgba(0,0,0,.12)',
      },
    });
    b.add(card, 'image', {
      props: { src: `assets/images/${picture}.jpg`, alt: title, 'natural-width': 800 },
      style: { width: '100%' },
    });
    text(card, title, { 'font-weight': 600 });
    text(card, `Made to measure ${title.toLowerCase()} in oak, ash or painted birch.`);
    b.add(card, 'link', { props: { label: 'See examples', href: '', targetPageId: 'work' } });
    b.add(card, 'icon', { props: { name: 'star', variant: 'outline' } });
  }
  b.place(features, 'feature-highlight-row');

  // Gallery: a placed grid with pictures in its region, and an anchored badge.
  const gallery = section('Gallery');
  const photos = b.place(gallery, 'gallery-grid', { params: { heading: 'Recent work' } });
  for (let i = 1; i <= 6; i += 1)
    b.add(photos, 'image', { props: { src: `assets/images/gallery-${i}.jpg`, alt: `Project ${i}` }, region: 'photos' });
  const badge = text(gallery, 'New', {
    'background-color': 'var(--mx-accent)',
    color: '#fff',
    'border-radius': '999px',
  });
  b.anchored(badge, 24, 24);

  // Contact: a form with declared fields, its submit button and the handler that answers it, and the
  // library's own contact form beside it.
  const contact = section('Contact');
  text(contact, 'Get in touch', { 'font-size': '2rem' });
  const form = b.add(contact, 'form', {
    props: { action: '/contact', method: 'post', successUrl: 'thank-you.html' },
    schema: FIELDS,
  });
  b.add(form, 'button', { props: { label: 'Send', buttonType: 'submit' } });
  b.place(form, 'contact-form-handler');
  b.place(contact, 'contact-form');

  // Testimonials: quotes in a placed record's region, and a spotlight.
  const quotes = section('Testimonials');
  const cards = b.place(quotes, 'testimonial-cards');
  for (const who of ['Priya', 'Tom', 'Ana'])
    text(cards, `"Careful work, on time and on budget." ${who}`, undefined, 'quotes');
  b.place(quotes, 'testimonial-spotlight');

  // Article: running text, a picture, a list, a divider, a video and a link to another page.
  const article = section('Article');
  text(article, 'How we build a staircase', { 'font-size': '1.75rem' });
  for (let i = 0; i < 4; i += 1)
    text(
      article,
      'Every stair starts as a drawing on the wall of the house it will stand in,\nthen a template in plywood, then oak.',
    );
  b.add(article, 'image', {
    props: { src: 'assets/images/stair.jpg', alt: 'An oak staircase', 'natural-width': 1200 },
  });
  b.add(article, 'list', { props: { items: ['Survey', 'Drawing', 'Template', 'Making', 'Fitting'], ordered: true } });
  b.add(article, 'divider');
  b.add(article, 'video', { props: { src: 'assets/videos/workshop.mp4', poster: 'assets/images/workshop.jpg' } });
  b.add(article, 'link', { props: { label: 'Read more', href: '', targetPageId: 'journal' } });

  // Two columns: texts in the main region, a picture and a list aside.
  const columns = section('Two columns');
  const two = b.place(columns, 'section-two-column');
  text(two, 'About the workshop', { 'font-size': '1.5rem' }, 'main');
  text(two, 'Five joiners, one apprentice and a dog.', undefined, 'main');
  b.add(two, 'image', { props: { src: 'assets/images/team.jpg', alt: 'The team' }, region: 'aside' });
  b.add(two, 'list', { props: { items: ['Oak', 'Ash', 'Walnut'] }, region: 'aside' });

  // Pricing and figures: placed records only.
  const pricing = section('Pricing');
  b.place(pricing, 'pricing-three-tiers');
  b.place(pricing, 'stats-counter-row');
  b.place(pricing, 'cta-banner');

  // Questions: a placed accordion with texts in its region, and icons.
  const faq = section('Questions');
  const accordion = b.place(faq, 'faq-accordion');
  for (let i = 1; i <= 4; i += 1)
    text(accordion, `Question ${i}?\nAn answer of a line or two.`, undefined, 'questions');
  b.add(faq, 'icon', { props: { name: 'check', variant: 'outline' }, style: { color: 'var(--mx-brand)' } });
  b.add(faq, 'icon', { props: { name: 'heart', variant: 'filled' } });

  // The user accepts every role the placed records ask for, as the editor's requirement prompts let them.
  const roles = new Set(
    b.tree.elements.values().flatMap((element) => element.requires.map((requirement) => requirement.role)),
  );
  for (const role of [...roles].sort()) b.tree = satisfyRole(b.tree, role);
  return sections;
}

const WORDS = [
  'oak',
  'ash',
  'walnut',
  'stair',
  'kitchen',
  'drawer',
  'joint',
  'bench',
  'plane',
  'chisel',
  'finish',
  'grain',
  'timber',
  'door',
];
const COLORS = ['var(--mx-surface)', 'var(--mx-surface-alt)', '#f7f3ee', 'transparent'];

/** A page of exactly `target` elements: header, main (sections) and footer. */
export function generatePage(registry: SnippetRegistry, target: number, seed: number): ElementTree {
  const next = seeded(seed);
  const pick = <T>(items: readonly T[]): T => items[Math.floor(next() * items.length)];
  const bench = new Builder(registry);
  const templates = buildTemplates(bench);
  const sizeOf = (id: ElementId): number =>
    1 + bench.tree.elements.get(id)!.children.reduce((sum, child) => sum + sizeOf(child), 0);

  const b = new Builder(registry);
  const header = b.add(b.root, 'header', { style: { position: 'sticky', top: 0 } });
  b.place(header, 'skip-link');
  const navbar = b.place(header, 'navbar-responsive');
  for (const label of ['Work', 'Services', 'Journal', 'Contact'])
    b.add(navbar, 'link', { props: { label, href: '', targetPageId: label.toLowerCase() }, region: 'links' });
  b.place(header, 'page-tree-nav');
  const main = b.add(b.root, 'main');
  const footer = b.add(b.root, 'footer');
  const columns = b.place(footer, 'footer-columns');
  for (let i = 0; i < 3; i += 1)
    b.add(columns, 'list', { props: { items: ['Opening hours', 'Find us', 'Jobs'] }, region: 'columns' });
  b.place(footer, 'social-links');
  b.place(footer, 'back-to-top');

  const count = () => b.tree.elements.size;
  let filler: ElementId = main;
  for (;;) {
    const template = pick(templates);
    if (count() + sizeOf(template) > target) break;
    const cloned = cloneSubtreeInto(b.tree, bench.tree, template, main);
    if (cloned === null) throw new Error('a template did not clone');
    b.tree = cloned.tree;
    filler = cloned.rootId;
    // Vary what was cloned: its texts, its background and now and then its padding.
    const changed: Element[] = [];
    for (const id of Object.values(cloned.idMap)) {
      const element = b.tree.elements.get(id)!;
      if (element.type === 'text') {
        const words = Array.from({ length: 3 + Math.floor(next() * 12) }, () => pick(WORDS)).join(' ');
        changed.push({
          ...element,
          props: { content: words.charAt(0).toUpperCase() + words.slice(1) + '.' },
        } as Element);
      }
    }
    b.tree = withElements(b.tree, changed);
    b.tree = setStyle(b.tree, cloned.rootId, {
      'background-color': pick(COLORS),
      ...(next() < 0.3 ? { padding: `${8 * (1 + Math.floor(next() * 6))}px` } : {}),
    });
  }
  // Top up to the exact count with short texts in the last section.
  while (count() < target) {
    const outcome = createElement(b.tree, filler, 'text');
    if (isRefused(outcome)) throw new Error(outcome.refused);
    b.tree = withElements(outcome.tree, [
      { ...outcome.tree.elements.get(outcome.id)!, props: { content: `${pick(WORDS)} ${pick(WORDS)}` } } as Element,
    ]);
  }
  return b.tree;
}

// ---- The site the pages are compiled in -----------------------------------------------------------------

function token(id: string, kind: DesignToken['kind'], value: string): DesignToken {
  return { id, cssName: `--mx-${id}`, name: id, kind, value };
}

export const TOKENS = [
  token('brand', 'color', '#8a4b2a'),
  token('brand-dark', 'color', '#6b3920'),
  token('accent', 'color', '#2f6f62'),
  token('muted', 'color', '#5f5a55'),
  token('surface', 'color', '#ffffff'),
  token('surface-alt', 'color', '#faf7f2'),
  token('font-heading', 'font-family', '"Fraunces", serif'),
  token('font-body', 'font-family', '"Inter", sans-serif'),
  token('space', 'length', '16px'),
  token('space-l', 'length', '48px'),
  token('radius', 'radius', '8px'),
];

const PAGES: NavPage[] = [
  { id: 'home', fileName: 'index', name: 'Home', route: '/' },
  { id: 'work', fileName: 'work', name: 'Work', route: '/work/' },
  { id: 'services', fileName: 'services', name: 'Services', route: '/services/' },
  { id: 'journal', fileName: 'journal', name: 'Journal', route: '/journal/' },
  { id: 'stairs', fileName: 'stairs', name: 'Stairs', route: '/journal/stairs/' },
  { id: 'contact', fileName: 'contact', name: 'Contact' },
];

const GEOMETRY = {
  viewBox: '0 0 24 24',
  fillMode: 'stroke' as const,
  elements: ['<path d="M12 2l3 7h7l-5.5 4 2 7-6.5-4.5L5.5 20l2-7L2 9h7z"></path>'],
};

export function siteOptions(registry: SnippetRegistry): CompileOptions {
  return {
    snippets: registry,
    theme: {
      tokens: TOKENS,
      themes: [
        { id: 'light', name: 'Light', tokens: TOKENS },
        {
          id: 'dark',
          name: 'Dark',
          tokens: TOKENS.map((each) => (each.kind === 'color' ? { ...each, value: '#222222' } : each)),
        },
      ],
      defaultThemeId: 'light',
    },
    pages: PAGES,
    currentPageId: 'stairs',
    viewportWidthPx: 1440,
    siteAssets: {
      knownFontFamilies: ['Inter', 'Fraunces'],
      fontFaces: [
        {
          family: 'Inter',
          file: 'Inter-Regular.woff2',
          weight: '400',
          style: 'normal',
          src: "url('Inter-Regular.woff2')",
        },
        {
          family: 'Fraunces',
          file: 'Fraunces-Regular.woff2',
          weight: '400',
          style: 'normal',
          src: "url('Fraunces-Regular.woff2')",
        },
      ],
      iconGeometry: {
        'outline/star': GEOMETRY,
        'outline/check': GEOMETRY,
        'filled/heart': { ...GEOMETRY, fillMode: 'fill' },
      },
    },
    contactEmail: 'hello@workshop.example',
  };
}

// ---- Timing a compile ------------------------------------------------------------------------------------

/** Milliseconds of one compile from scratch. */
export function timeOne(tree: ElementTree, options: CompileOptions): number {
  forgetCompiles();
  const started = performance.now();
  compile(tree, options);
  return performance.now() - started;
}

/** Milliseconds of one compile from scratch and the inline document built from it, as the preview and export use it. */
export function timeWithDocument(tree: ElementTree, options: CompileOptions): number {
  forgetCompiles();
  const started = performance.now();
  buildDocumentHtml(compile(tree, options), { title: 'Stairs', layout: 'inline', dataTheme: 'light' });
  return performance.now() - started;
}

export type Edit = (tree: ElementTree, round: number) => ElementTree;

/** One element's colour, a different element each round. */
export const styleEdit: Edit = (tree, round) => {
  const ids = tree.elements.keys();
  return setStyle(tree, ids[(round * 7919) % ids.length], {
    color: `#${(round % 4096).toString(16).padStart(3, '0')}`,
  });
};

/** One text element's words, a different element each round. */
export const textEdit: Edit = (tree, round) => {
  const texts = tree.elements.values().filter((element) => element.type === 'text');
  const element = texts[(round * 7919) % texts.length];
  return withElements(tree, [{ ...element, props: { ...element.props, content: `Edited ${round}` } } as Element]);
};

/** Milliseconds of a compile right after an edit, the page before the edit compiled just before. */
export function timeRecompile(tree: ElementTree, options: CompileOptions, round: number, edit: Edit): number {
  compile(tree, options);
  const edited = edit(tree, round);
  const started = performance.now();
  compile(edited, options);
  return performance.now() - started;
}
