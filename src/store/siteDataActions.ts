// The bindings of the active page (tree changes: one undo step each) and the other site data: backend
// configuration, delivery facts, the asset record, imported fonts and the icon sprite (no undo step, no
// dirty page; autosave writes the site record).

import type { BindingId } from '../ir/ids';
import { deepCopy } from '../ir/own';
import type { SiteDelivery } from '../ir/types';
import { commitActive, type StoreContext } from './context';
import { addBinding, bindingDraftIssue, findBinding, removeBinding, updateBinding } from '../bindings';
import type { PageOutcome, SiteDataActions } from './types';

const OK: PageOutcome = { ok: true, refused: '' };

export function createSiteDataActions(ctx: StoreContext): SiteDataActions {
  const { get, update } = ctx;

  return {
    addBinding: (draftBinding) => {
      let minted = '' as BindingId;
      update((draft, state) => {
        const added = addBinding(state.tree, draftBinding);
        // The id is answered even when the trigger is missing: minting counts retired ids, so it stays free.
        minted = added.id;
        commitActive(draft, state, added.tree);
      });
      return minted;
    },

    updateBinding: (id, draftBinding) => {
      const tree = get().tree;
      const issue = bindingDraftIssue(tree, draftBinding);
      if (issue !== null) return { ok: false, refusals: [issue] };
      if (findBinding(tree, id) === null) return { ok: false, refusals: [`${id} is not a binding on this page.`] };
      // A replacement with identical fields still costs one undo step.
      get().commitTree(updateBinding(tree, id, draftBinding), 'update binding');
      return { ok: true, refusals: [] };
    },

    removeBinding: (id) =>
      update((draft, state) => {
        commitActive(draft, state, removeBinding(state.tree, id));
      }),

    setBackendConfig: (config) =>
      update((draft) => {
        if (config === undefined || config === null) delete draft.site.backend;
        else draft.site.backend = deepCopy(config);
      }),

    setDelivery: (patch) =>
      update((draft, state) => {
        const next: Record<string, unknown> = { ...(state.site.delivery ?? {}) };
        for (const key of Object.keys(patch) as (keyof SiteDelivery)[]) {
          const value = patch[key];
          // A field given without a value drops out of the stored record.
          if (value === undefined || value === null) delete next[key];
          else next[key] = deepCopy(value);
        }
        if (Object.keys(next).length === 0) delete draft.site.delivery;
        else draft.site.delivery = next as SiteDelivery;
      }),

    setAssets: (record) =>
      update((draft) => {
        draft.site.assets = { fonts: [...record.fonts], icons: [...record.icons] };
      }),

    addImportedFont: (record) => {
      const fonts = get().site.fonts ?? [];
      const sameFamily = fonts.find((font) => font.family.toLowerCase() === record.family.toLowerCase());
      if (sameFamily !== undefined) {
        return {
          ok: false,
          refused: `The project already imports a family named "${sameFamily.family}"; one family cannot hold two files. Remove it first or import the file under another family name.`,
        };
      }
      if (fonts.some((font) => font.id === record.id)) {
        return { ok: false, refused: `A font record with the id "${record.id}" already exists.` };
      }
      update((draft) => {
        draft.site.fonts = [...fonts, { ...record }];
      });
      return OK;
    },

    removeImportedFont: (id) =>
      update((draft, state) => {
        const fonts = state.site.fonts ?? [];
        if (!fonts.some((font) => font.id === id)) return;
        const remaining = fonts.filter((font) => font.id !== id);
        if (remaining.length === 0) delete draft.site.fonts;
        else draft.site.fonts = remaining;
      }),

    addSpriteSymbol: (symbol) => {
      const sprite = get().site.sprite ?? [];
      if (sprite.some((each) => each.name === symbol.name && each.variant === symbol.variant)) {
        return { ok: false, refused: `The sprite already carries ${symbol.name} (${symbol.variant}).` };
      }
      update((draft) => {
        draft.site.sprite = [...sprite, { name: symbol.name, variant: symbol.variant }];
      });
      return OK;
    },

    removeSpriteSymbol: (symbol) =>
      update((draft, state) => {
        const sprite = state.site.sprite ?? [];
        const remaining = sprite.filter((each) => !(each.name === symbol.name && each.variant === symbol.variant));
        if (remaining.length === sprite.length) return;
        if (remaining.length === 0) delete draft.site.sprite;
        else draft.site.sprite = remaining;
      }),
  };
}
