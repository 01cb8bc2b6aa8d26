// Small fixture sites for the compiler's tests: trees written out element by element, a few snippet
// records, pages with and without routes, and tokens with two themes. Not part of the application.

import { uncheckedTree } from '../ir/treeDoor';
import type { SnippetRegistry, SnippetV2 } from '../corpus/snippetRecord';
import type { ElementId, ElementType, SnippetId } from '../ir/ids';
import { defaultProps } from '../ir/insert';
import { parameter, snippetRecord } from '../ir/testSupport';
import type { DesignToken, Element, ElementTree, SiteTheme } from '../ir/types';
import type { NavPage } from './types';

export type ElementSpec = Partial<Omit<Element, 'id' | 'type' | 'props'>> & {
  props?: Record<string, unknown>;
  schema?: unknown;
};

/** One element with quiet defaults; `children` names ids, and `parent` is filled in by `pageTree`. */
export function node(id: string, type: ElementType, spec: ElementSpec = {}): Element {
  const { props, ...rest } = spec;
  return {
    id: id as ElementId,
    name: type.charAt(0).toUpperCase() + type.slice(1),
    type,
    kind: 'flow',
    params: {},
    children: [],
    bindings: [],
    requires: [],
    ...rest,
    props: { ...defaultProps(type), ...(props ?? {}) },
  } as unknown as Element;
}

/** A tree whose root is the first element; every listed child gets its parent. */
export function pageTree(...elements: Element[]): ElementTree {
  const map: Record<string, Element> = {};
  for (const element of elements) map[element.id] = { ...element };
  for (const element of elements) {
    for (const child of element.children)
      if (map[child] !== undefined) map[child] = { ...map[child], parent: element.id };
  }
  return uncheckedTree({ root: elements[0].id, elements: map as Record<ElementId, Element>, version: 1 });
}

export function token(id: string, kind: DesignToken['kind'], value: string): DesignToken {
  return { id, cssName: `--mx-${id}`, name: id, kind, value };
}

export const TOKENS: DesignToken[] = [
  token('brand', 'color', '#2255aa'),
  token('font-body', 'font-family', '"Inter", sans-serif'),
  token('space', 'length', '16px'),
];

export const THEMES: SiteTheme[] = [
  { id: 'light', name: 'Light', tokens: TOKENS },
  {
    id: 'dark',
    name: 'Dark',
    tokens: [
      token('brand', 'color', '#99bbff'),
      token('font-body', 'font-family', '"Inter", sans-serif'),
      token('space', 'length', '16px'),
    ],
  },
];

export const PAGES: NavPage[] = [
  { id: 'home', fileName: 'home', name: 'Home', route: '/' },
  { id: 'about', fileName: 'about', name: 'About' },
  { id: 'products', fileName: 'products', name: 'Products', route: '/products/' },
  { id: 'widget', fileName: 'widget', name: 'Widget', route: '/products/widget/' },
];

export const CARD: SnippetV2 = snippetRecord('feature-card', {
  name: 'Feature card',
  parameters: [
    parameter('title', 'Fast'),
    parameter('accent', '#336699', { type: 'color' }),
    parameter('picture', 'assets/images/card.png', { type: 'asset' }),
  ],
  hooks: [{ name: 'css.color', weight: 140 }],
  code_blocks: {
    html_code:
      '<article class="card">\n  <img src="{{picture}}" alt="">\n  <h3>{{title}}</h3>\n  {{children}}\n</article>',
    css_code: '.card { border-top: 4px solid {{accent}}; }\n.card h3 { margin: 0; }',
    javascript_code: null,
    php_code: null,
    sql_code: null,
  },
});

export const SITE_NAV: SnippetV2 = snippetRecord('site-nav', {
  name: 'Site navigation',
  navigation: { payloadFile: 'site-nav.json' },
  code_blocks: {
    html_code: '<nav>demo</nav>',
    css_code: '.mx-page-tree { display: flex; gap: 1rem; }',
    javascript_code: null,
    php_code: null,
    sql_code: null,
  },
});

export const MANIFEST: SnippetV2 = snippetRecord('web-manifest', {
  name: 'Web manifest',
  parameters: [parameter('app_name', 'Shop')],
  data_link: { rel: 'manifest' },
  data_file_name: 'site.webmanifest',
  code_blocks: {
    html_code: null,
    css_code: null,
    javascript_code: null,
    php_code: null,
    sql_code: null,
    data_code: '{"name": "{{app_name}}"}',
  },
});

export const CONTACT_HANDLER: SnippetV2 = snippetRecord('contact-handler', {
  name: 'Contact handler',
  handler: { route: '/contact', method: 'POST', schema: [] },
  code_blocks: {
    html_code: null,
    css_code: null,
    javascript_code: null,
    php_code: 'function mx_handler_contact_handler(array $input) { return []; }',
    sql_code: null,
  },
});

export const REGISTRY: SnippetRegistry = {
  [CARD.id]: CARD,
  [SITE_NAV.id]: SITE_NAV,
  [MANIFEST.id]: MANIFEST,
  [CONTACT_HANDLER.id]: CONTACT_HANDLER,
};

export function snippetNode(id: string, snippetId: string, spec: ElementSpec = {}): Element {
  return node(id, 'snippet', { name: snippetId, snippetId: snippetId as SnippetId, ...spec });
}

/** A page with a navigation, a heading, a project image, a card, a link, a list, a form and an icon. */
export function homeTree(): ElementTree {
  return pageTree(
    node('D-1', 'div', { children: ['D-1-HDR-1', 'D-1-MAIN-1'] as ElementId[] }),
    node('D-1-HDR-1', 'header', { children: ['D-1-HDR-1-S-1'] as ElementId[] }),
    snippetNode('D-1-HDR-1-S-1', 'site-nav'),
    node('D-1-MAIN-1', 'main', {
      style: { padding: 'var(--mx-space)', 'background-image': "url( 'assets/images/bg.png' )" },
      children: [
        'D-1-MAIN-1-T-1',
        'D-1-MAIN-1-IMG-1',
        'D-1-MAIN-1-S-1',
        'D-1-MAIN-1-LINK-1',
        'D-1-MAIN-1-LIST-1',
        'D-1-MAIN-1-FORM-1',
        'D-1-MAIN-1-ICON-1',
      ] as ElementId[],
    }),
    node('D-1-MAIN-1-T-1', 'text', {
      props: { content: 'Welcome & hello' },
      style: { 'font-family': 'var(--mx-font-body)', color: 'var(--mx-brand)' },
    }),
    node('D-1-MAIN-1-IMG-1', 'image', {
      props: { src: 'assets/images/hero.png', alt: 'A "hero" picture', 'natural-width': 640 },
    }),
    snippetNode('D-1-MAIN-1-S-1', 'feature-card', {
      params: { title: 'Quick <setup>' },
      children: ['D-1-MAIN-1-S-1-T-1'] as ElementId[],
    }),
    node('D-1-MAIN-1-S-1-T-1', 'text', { props: { content: 'Inside the card' } }),
    node('D-1-MAIN-1-LINK-1', 'link', { props: { label: 'About us', href: '', targetPageId: 'about' } }),
    node('D-1-MAIN-1-LIST-1', 'list', { props: { items: ['One', 'Two'], ordered: true } }),
    node('D-1-MAIN-1-FORM-1', 'form', {
      props: { action: '/contact', method: 'post', successUrl: 'thank-you.html' },
      schema: [
        { name: 'email', type: 'email', label: 'Your email', required: true },
        { name: 'topic', type: 'select', required: false, options: ['Sales', 'Support'] },
      ],
      children: ['D-1-MAIN-1-FORM-1-B-1', 'D-1-MAIN-1-FORM-1-S-1'] as ElementId[],
    }),
    node('D-1-MAIN-1-FORM-1-B-1', 'button', { props: { label: 'Send', buttonType: 'submit' } }),
    snippetNode('D-1-MAIN-1-FORM-1-S-1', 'contact-handler'),
    node('D-1-MAIN-1-ICON-1', 'icon', { props: { name: 'star', variant: 'outline' } }),
  );
}

export const STAR_GEOMETRY = {
  viewBox: '0 0 24 24',
  fillMode: 'stroke' as const,
  elements: ['<path d="M12 2l3 7h7l-5.5 4 2 7-6.5-4.5L5.5 20l2-7L2 9h7z"></path>'],
};
