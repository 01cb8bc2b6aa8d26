// The pages a finished site usually has and this one lacks: a contact page and a thank-you page when a form
// posts to a handler, a privacy page when the site asks for consent or a placed record links privacy.html (the
// contact form's consent text does), which would otherwise answer 404. Offered once each; accepting builds the
// page through the project store.
import { collectSiteHandlers } from '../../compiler/php/handlers';
import type { SnippetRegistry, SnippetV2 } from '../../corpus/snippetRecord';
import type { ElementId, PageId } from '../../ir/ids';
import { isPlainRecord, ownValue } from '../../ir/own';
import { uniqueSlugId } from '../../ir/site';
import type { Element, ElementTree } from '../../ir/types';
import { walkTree } from '../../ir/walk';

export type PageOfferKind = 'contact' | 'thank-you' | 'privacy';

export interface PageOffer {
  kind: PageOfferKind;
  pageName: string;
  fileName: string;
  reason: string;
}

export interface PageOfferFacts {
  pages: ReadonlyArray<{ id: string; name: string; fileName: string }>;
  hasPostHandler: boolean;
  usesConsent: boolean;
  /** A placed record links the privacy page by its file name. */
  linksPrivacyPage?: boolean;
  offered: readonly string[];
}

export interface ContactForm {
  pageId: string;
  elementId: ElementId;
}

const OFFERS: ReadonlyArray<{ kind: PageOfferKind; name: string; needs: 'post' | 'consent'; reason: string }> = [
  {
    kind: 'contact',
    name: 'Contact',
    needs: 'post',
    reason: 'Your form posts to a handler, and a page of its own gives a visitor somewhere to write to you.',
  },
  {
    kind: 'thank-you',
    name: 'Thank you',
    needs: 'post',
    reason:
      'A form that posts to a handler answers JSON, which a person cannot read; this page is what they see instead.',
  },
  {
    kind: 'privacy',
    name: 'Privacy',
    needs: 'consent',
    reason: 'Your site asks for consent, and a visitor is owed to be told what that consent covers.',
  },
];

const PRIVACY_FILE = 'privacy.html';
const LINKED_PRIVACY_REASON =
  'A section on your site links privacy.html, and until this page exists that link answers "page not found".';

/** What the offers read from the pages' trees: the walks of every element, made once with the site's other
 * readings of its trees. */
export type PageOfferTreeFacts = Pick<PageOfferFacts, 'hasPostHandler' | 'usesConsent' | 'linksPrivacyPage'>;

export function pageOfferFactsFrom(
  pages: PageOfferFacts['pages'],
  trees: readonly ElementTree[],
  registry: SnippetRegistry,
  offered: readonly string[],
): PageOfferFacts {
  return { pages, ...pageOfferTreeFacts(trees, registry), offered };
}

export function pageOfferTreeFacts(trees: readonly ElementTree[], registry: SnippetRegistry): PageOfferTreeFacts {
  const hasPostHandler = collectSiteHandlers(trees, registry).some((h) => h.declaration.method === 'POST');
  let usesConsent = false;
  let linksPrivacyPage = false;
  for (const tree of trees) {
    for (const element of walkTree(tree)) {
      if (element.type !== 'snippet' || typeof element.snippetId !== 'string') continue;
      const record = ownValue(registry, element.snippetId);
      const consent = isPlainRecord(record) ? (record as { consent?: { category?: unknown } }).consent : undefined;
      if (consent !== undefined && typeof consent.category === 'string' && consent.category !== 'necessary')
        usesConsent = true;
      if (isPlainRecord(record) && linksPrivacy(element, record as unknown as SnippetV2)) linksPrivacyPage = true;
    }
  }
  return { hasPostHandler, usesConsent, linksPrivacyPage };
}

/** Whether a link text names the privacy page of the site's root: "privacy.html", "./privacy.html" or "/privacy.html". */
function isPrivacyLink(value: unknown): boolean {
  return (
    typeof value === 'string' &&
    value
      .trim()
      .toLowerCase()
      .replace(/^\.?\//, '') === PRIVACY_FILE
  );
}

/**
 * Whether the placed record links the privacy page: a parameter whose placed value (its own, else the record's
 * default) is the file, or markup that links it, a region's demo counting while the placement holds no children.
 */
function linksPrivacy(element: Element, record: SnippetV2): boolean {
  const own = isPlainRecord(element.params) ? element.params : {};
  const parameters = Array.isArray(record.parameters) ? record.parameters : [];
  for (const parameter of parameters) {
    if (!isPlainRecord(parameter) || typeof parameter.name !== 'string') continue;
    const value = Object.prototype.hasOwnProperty.call(own, parameter.name) ? own[parameter.name] : parameter.default;
    if (isPrivacyLink(value)) return true;
  }
  const markup = [isPlainRecord(record.code_blocks) ? record.code_blocks.html_code : null];
  if (Array.isArray(record.regions) && (element.children ?? []).length === 0)
    for (const region of record.regions) if (isPlainRecord(region)) markup.push(region.demo ?? null);
  const hrefs = /\bhref\s*=\s*["']([^"']*)["']/gi;
  return markup.some((text) => typeof text === 'string' && [...text.matchAll(hrefs)].some((m) => isPrivacyLink(m[1])));
}

/** The stem of a page name, made unique among the site's file names. */
export function offerPageNames(
  name: string,
  pages: ReadonlyArray<{ fileName: string }>,
): { pageName: string; fileName: string } {
  const stem =
    name
      .toLowerCase()
      .replace(/[^a-z0-9]+/g, '-')
      .replace(/^-+|-+$/g, '') || 'page';
  return {
    pageName: name,
    fileName: uniqueSlugId(
      stem,
      pages.map((p) => p.fileName),
    ),
  };
}

export function planPageOffers(facts: PageOfferFacts): PageOffer[] {
  const out: PageOffer[] = [];
  for (const offer of OFFERS) {
    if (facts.offered.includes(offer.kind)) continue;
    const linkedOnly = offer.needs === 'consent' && !facts.usesConsent && facts.linksPrivacyPage === true;
    if (offer.needs === 'post' ? !facts.hasPostHandler : !facts.usesConsent && !linkedOnly) continue;
    if (facts.pages.some((p) => p.fileName.toLowerCase() === offer.kind)) continue;
    const reason = linkedOnly ? LINKED_PRIVACY_REASON : offer.reason;
    out.push({ kind: offer.kind, reason, ...offerPageNames(offer.name, facts.pages) });
  }
  return out;
}

/** The first form with declared fields, through the pages in the given order and each tree in walk order. */
export function findContactForm(trees: ReadonlyArray<{ pageId: string; tree: ElementTree }>): ContactForm | null {
  for (const { pageId, tree } of trees) {
    for (const element of walkTree(tree)) {
      const schema = (element as { schema?: unknown }).schema;
      if (element.type === 'form' && Array.isArray(schema) && schema.length > 0)
        return { pageId, elementId: element.id };
    }
  }
  return null;
}

/** The store operations accepting an offer needs. */
export interface OfferStore {
  createPage(name: string): PageId;
  pageTree(id: string): ElementTree | undefined;
  copySubtreeToPage(sourcePageId: PageId, elementId: ElementId, targetPageId: PageId): { ok: boolean; refused: string };
  addTexts(pageId: PageId, texts: readonly string[]): void;
  setFormSuccessUrl(pageId: PageId, elementId: ElementId, url: string): void;
  contactForm(): ContactForm | null;
  /** The file name the store gave the page. */
  pageFileName(id: string): string | undefined;
}

const TEXTS: Record<'thank-you' | 'privacy', [string, string]> = {
  'thank-you': ['Thank you', 'Your message has been sent. We have it, and we will read it.'],
  privacy: [
    'Privacy',
    'This page is a starting point, not a statement of fact. Only you know what this site does with the data it collects, so read it, correct it and delete anything that is not true before you publish it.',
  ],
};

export function acceptOffer(offer: PageOffer, store: OfferStore): { ok: boolean; refused: string } {
  const id = store.createPage(offer.pageName);
  if (typeof id !== 'string' || id === '')
    return { ok: false, refused: 'The page could not be created, so nothing was added.' };
  if (store.pageTree(id) === undefined)
    return { ok: false, refused: 'The new page has no tree, so nothing was added to it.' };
  const form = store.contactForm();
  if (offer.kind === 'contact') {
    if (form === null) return { ok: false, refused: 'The site has no form with fields, so there is no form to copy.' };
    return store.copySubtreeToPage(form.pageId as PageId, form.elementId, id);
  }
  store.addTexts(id, TEXTS[offer.kind]);
  if (offer.kind === 'thank-you' && form !== null)
    store.setFormSuccessUrl(form.pageId as PageId, form.elementId, `${store.pageFileName(id) ?? offer.fileName}.html`);
  return { ok: true, refused: '' };
}
