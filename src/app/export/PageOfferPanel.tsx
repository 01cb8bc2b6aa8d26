// The page offers shown in the export panel: each a page this site could have, added with one button.
import { useMemo, useState } from 'react';
import { projectStore, useProjectStore } from '../../store/projectStore';
import { acceptOffer, planPageOffers, type PageOffer } from '../../services/export/pageOffers';
import { offerStore } from '../../services/export/pageOfferStore';
import { useSiteReading } from './useSiteFiles';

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
