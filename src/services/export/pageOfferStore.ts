// The page offers' store operations over the project store: accepting an offer creates and fills pages through
// the store's own actions, so each step is undoable as an edit made by hand.
import type { ElementId, PageId } from '../../ir/ids';
import { projectStore } from '../../store/projectStore';
import { findContactForm, type OfferStore } from './pageOffers';
import { storeTrees } from './siteFileSet';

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

/** Accepting an offer through the project store. */
export const offerStore: OfferStore = {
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
