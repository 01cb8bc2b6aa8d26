// The page offers shown in the export panel: each a page this site could have, added with one button.
import { useMemo, useState } from 'react';
import type { ElementId, PageId } from '../../ir/ids';
import { projectStore, useProjectStore } from '../../store/projectStore';
import {
  acceptOffer,
  findContactForm,
  planPageOffers,
  type OfferStore,
  type PageOffer,
} from '../../services/export/pageOffers';
import { storeTrees, useSiteReading } from './useSiteFiles';

/** Runs `edit` with `pageId` as the active page, then returns to the page that was active. */
function onPage(pageId: PageId, edit: () => void): void {
  const back = projectStore.getState().activePageId;
  if (back !== pageId) projectStore.getState().switchPage(pageId);
  try {
    edit();
  } finally {
    if (back !== pageId) projectStore.getState().switchPage(back);
  }
}

const offerStore: OfferStore = {
  createPage: (name) => projectStore.getState().createPage(name),
  pageTree: (id) => storeTrees(projectStore.getState())[id],
  copySubtreeToPage: (from, element, to) => projectStore.getState().copySubtreeToPage(from, element, to),
  addTexts: (pageId, texts) =>
    onPage(pageId, () => {
      for (const content of texts) {
        const state = projectStore.getState();
        const id = state.insertElement(state.tree.root, 'text');
        if (id !== null) projectStore.getState().setProps(id, { content });
      }
    }),
  setFormSuccessUrl: (pageId, elementId: ElementId, url) =>
    onPage(pageId, () => projectStore.getState().setProps(elementId, { successUrl: url })),
  contactForm: () => {
    const state = projectStore.getState();
    const trees = storeTrees(state);
    return findContactForm(
      state.site.pages.filter((p) => trees[p.id] !== undefined).map((p) => ({ pageId: p.id, tree: trees[p.id]! })),
    );
  },
  pageFileName: (id) => projectStore.getState().site.pages.find((p) => p.id === id)?.fileName,
};

export function PageOfferPanel() {
  const site = useProjectStore((s) => s.site);
  // What the trees say comes with the site files' reading, made off the window's thread; none is offered
  // until it has come.
  const reading = useSiteReading();
  const [message, setMessage] = useState<string | null>(null);
  const offers = useMemo(
    () =>
      reading === null
        ? []
        : planPageOffers({ pages: site.pages, ...reading.offerFacts, offered: site.delivery?.offeredPages ?? [] }),
    [reading, site],
  );
  const markOffered = (kinds: readonly string[]) => {
    const offered = site.delivery?.offeredPages ?? [];
    projectStore.getState().setDelivery({ offeredPages: [...offered, ...kinds.filter((k) => !offered.includes(k))] });
  };
  const accept = (offer: PageOffer) => {
    const outcome = acceptOffer(offer, offerStore);
    if (outcome.ok) {
      markOffered([offer.kind]);
      setMessage(`${offer.pageName} was added to the site.`);
    } else setMessage(outcome.refused);
  };
  if (offers.length === 0 && message === null) return null;
  return (
    <section className="page-offers" aria-label="Pages this site could have">
      {offers.length > 0 && <h3 className="section-title">Pages this site could have</h3>}
      {offers.map((offer) => (
        <div key={offer.kind} className="page-offer">
          <p>
            {offer.pageName} — {offer.reason}
          </p>
          <button type="button" onClick={() => accept(offer)}>
            Add {offer.pageName}
          </button>
        </div>
      ))}
      {offers.length > 0 && (
        <button
          type="button"
          onClick={() => {
            markOffered(offers.map((o) => o.kind));
            setMessage('These suggestions will not be offered again for this site.');
          }}
        >
          Not now
        </button>
      )}
      {message !== null && <p className="notice">{message}</p>}
    </section>
  );
}
