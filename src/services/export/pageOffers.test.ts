import { describe, expect, it } from 'vitest';
import { acceptOffer, offerPageNames, planPageOffers, type OfferStore, type PageOfferFacts } from './pageOffers';

const facts = (over: Partial<PageOfferFacts>): PageOfferFacts => ({
  pages: [{ id: 'home', name: 'Home', fileName: 'home' }],
  hasPostHandler: false,
  usesConsent: false,
  offered: [],
  ...over,
});

describe('page offers', () => {
  it.each([
    ['nothing to offer', facts({}), []],
    ['a post handler offers contact and thank-you', facts({ hasPostHandler: true }), ['contact', 'thank-you']],
    [
      'a page named Contact holds the contact offer back',
      facts({ hasPostHandler: true, pages: [{ id: 'c', name: 'C', fileName: 'Contact' }] }),
      ['thank-you'],
    ],
    ['consent offers privacy', facts({ usesConsent: true }), ['privacy']],
    [
      'dismissed kinds stay dismissed',
      facts({ hasPostHandler: true, usesConsent: true, offered: ['contact', 'privacy'] }),
      ['thank-you'],
    ],
  ])('%s', (_label, given, kinds) => {
    expect(planPageOffers(given).map((o) => o.kind)).toEqual(kinds);
  });

  it('names the page uniquely among the file names', () => {
    expect(offerPageNames('Thank you', [{ fileName: 'thank-you' }, { fileName: 'thank-you-2' }])).toEqual({
      pageName: 'Thank you',
      fileName: 'thank-you-3',
    });
    expect(offerPageNames('!!!', [])).toEqual({ pageName: '!!!', fileName: 'page' });
  });

  it('accepting the thank-you offer adds the texts and points the contact form at the new page', () => {
    const log: string[] = [];
    const store: OfferStore = {
      createPage: () => 'p2' as never,
      pageTree: () => ({}) as never,
      copySubtreeToPage: () => ({ ok: true, refused: '' }),
      addTexts: (id, texts) => log.push(`${id}: ${texts.join(' / ')}`),
      setFormSuccessUrl: (page, element, url) => log.push(`${page}#${element} -> ${url}`),
      contactForm: () => ({ pageId: 'home', elementId: 'F' as never }),
      pageFileName: () => 'thank-you',
    };
    const [offer] = planPageOffers(facts({ hasPostHandler: true, offered: ['contact'] }));
    expect(acceptOffer(offer!, store)).toEqual({ ok: true, refused: '' });
    expect(log).toEqual([
      'p2: Thank you / Your message has been sent. We have it, and we will read it.',
      'home#F -> thank-you.html',
    ]);
    const contact = planPageOffers(facts({ hasPostHandler: true }))[0]!;
    expect(acceptOffer(contact, { ...store, contactForm: () => null })).toEqual({
      ok: false,
      refused: 'The site has no form with fields, so there is no form to copy.',
    });
  });
});
