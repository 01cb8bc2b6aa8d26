import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { contactFormCorpus, corpus } from '../../corpus/testSupport';
import { buildTree } from '../../ir/testSupport';
import { setProjectClock } from '../../store/context';
import { projectStore } from '../../store/projectStore';
import { siteWith, tickingClock } from '../../store/storeTestSupport';
import { exportWholeSite } from './exportRun';
import { acceptOffer, pageOfferTreeFacts, planPageOffers } from './pageOffers';
import { offerStore } from './pageOfferStore';
import { storeTrees } from './siteFileSet';

const initial = projectStore.getState();
const s = () => projectStore.getState();
const { FORM, HANDLER, REGISTRY } = contactFormCorpus();
const LINKED =
  'A section on your site links privacy.html, and until this page exists that link answers "page not found".';

function offersNow() {
  const state = s();
  const trees = Object.values(storeTrees(state)).filter((t) => t !== undefined);
  return planPageOffers({
    pages: state.site.pages,
    ...pageOfferTreeFacts(trees, state.snippets),
    offered: state.site.delivery?.offeredPages ?? [],
  });
}

beforeEach(() => {
  localStorage.clear();
  tickingClock();
  projectStore.setState(initial, true);
});
afterEach(() => setProjectClock(null));

describe('the privacy page offered for a placed record that links it', () => {
  it('offers it for the contact form, and once accepted the export writes the page its consent text links', async () => {
    s().loadSite(siteWith(['home']), { home: buildTree(['section']) }, REGISTRY);
    expect(s().placeSnippet({ snippet: FORM, parentId: s().tree.root, companions: [HANDLER] }).refused).toBe('');
    const privacy = offersNow().find((offer) => offer.kind === 'privacy');
    expect(privacy).toEqual({ kind: 'privacy', pageName: 'Privacy', fileName: 'privacy', reason: LINKED });
    expect(acceptOffer(privacy!, offerStore)).toEqual({ ok: true, refused: '' });
    expect(offersNow().map((offer) => offer.kind)).not.toContain('privacy');

    const written: Record<string, string> = {};
    const state = s();
    const result = await exportWholeSite(
      { site: state.site, trees: storeTrees(state), snippets: state.snippets, synthesizedPages: [] },
      { customScript: '', viewportWidthPx: 1280, mode: 'single-file', directory: '/out', previousFiles: [] },
      {
        write: async (request) => {
          if (request.dryRun !== true) written[request.fileName] = request.document ?? request.html;
          return { written: [`/out/${request.fileName}.html`], removed: [], opened: null, ok: true };
        },
        listFiles: async () => [],
        iconGeometry: async () => ({}),
        pause: async () => {},
      },
    );
    expect(result.report?.written).toEqual(['/out/index.html', '/out/privacy.html']);
    expect(written.index).toContain('href="privacy.html"');
    expect(written.privacy).toContain('This page is a starting point, not a statement of fact.');
  });

  it.each([
    // The consent text's link, by the parameter's default or a value the user typed.
    ['the contact form as placed', () => FORM, {}, true],
    ['a link typed as /privacy.html', () => FORM, { privacy_url: '/privacy.html' }, true],
    ['the link pointed elsewhere', () => FORM, { privacy_url: 'https://example.org/data.html' }, false],
    // The footer's demo column links it while nothing is placed in its region.
    ['a footer whose demo links it', () => corpus('footer-columns'), {}, true],
    ['a section with no such link', () => corpus('service-cards'), {}, false],
  ] as const)('%s', (_label, record, params, offered) => {
    const snippet = record();
    s().loadSite(siteWith(['home']), { home: buildTree(['section']) }, { ...REGISTRY, [snippet.id]: snippet });
    const placed = s().placeSnippet({ snippet, parentId: s().tree.root, companions: [HANDLER] });
    expect(placed.refused).toBe('');
    if (Object.keys(params).length > 0) s().setParams(placed.id!, params);
    expect(offersNow().some((offer) => offer.kind === 'privacy')).toBe(offered);
  });
});
