// The bindings of the active page (tree changes: one undo step each) and the other site data as action
// records: backend configuration, delivery facts, the asset record, imported fonts and the icon sprite (no
// undo step, no dirty page; autosave writes the site record).

import { addBinding, bindingDraftIssue, findBinding, removeBinding, updateBinding } from '../../bindings';
import type { BindingDraft } from '../../bindings/types';
import { deepCopy } from '../../ir/own';
import type {
  BackendConfig,
  BindingId,
  Site,
  SiteAssetsRecord,
  SiteDelivery,
  SiteFontRecord,
  SiteSpriteSymbol,
} from '../../ir/types';
import type { PageOutcome } from '../types';
import type { ActionRecord, ActionView, Change } from './record';
import { NOT_REFUSED, type Refusable } from '../../ir/refusal';

const OK: PageOutcome = { ok: true, refused: NOT_REFUSED };
const refused = (sentence: string) => ({ refused: sentence, result: { ok: false, refused: sentence } });

/** A site-data record whose run answers the site's next record (or the very one, which changes nothing). */
function siteData<A extends unknown[]>(
  name: string,
  next: (view: ActionView, ...args: A) => Site,
): ActionRecord<A, void> {
  return {
    name,
    capture: 'none',
    run: (view, ...args): Change<void> => {
      const site = next(view, ...args);
      return site === view.site ? { result: undefined } : { site, result: undefined };
    },
  };
}

/** The site without `key`, or with it set. */
function withField<K extends keyof Site>(site: Site, key: K, value: Site[K] | undefined): Site {
  if (value === undefined && !Object.prototype.hasOwnProperty.call(site, key)) return site;
  const next: Site = { ...site };
  if (value === undefined) delete next[key];
  else next[key] = value;
  return next;
}

export const SITE_DATA_ACTIONS = {
  addBinding: {
    name: 'addBinding',
    capture: 'step',
    run: (view, draft) => {
      const added = addBinding(view.tree, draft);
      // The id is answered even when the trigger is missing: minting counts retired ids, so it stays free.
      return { tree: added.tree, result: added.id };
    },
  } satisfies ActionRecord<[BindingDraft], BindingId>,

  updateBinding: {
    name: 'updateBinding',
    capture: 'step',
    run: (view, id, draft) => {
      const issue = bindingDraftIssue(view.tree, draft);
      if (issue !== null) return { refused: issue, result: { refused: issue } };
      if (findBinding(view.tree, id) === null) {
        const sentence = `${id} is not a binding on this page.`;
        return { refused: sentence, result: { refused: sentence } };
      }
      // A replacement with identical fields still costs one undo step.
      return { tree: updateBinding(view.tree, id, draft), evenIfSame: true, result: { refused: NOT_REFUSED } };
    },
  } satisfies ActionRecord<[BindingId, BindingDraft], Refusable>,

  removeBinding: {
    name: 'removeBinding',
    capture: 'step',
    run: (view, id) => ({ tree: removeBinding(view.tree, id), result: undefined }),
  } satisfies ActionRecord<[BindingId], void>,

  setBackendConfig: siteData('setBackendConfig', (view, config: BackendConfig | null | undefined) =>
    withField(view.site, 'backend', config === undefined || config === null ? undefined : deepCopy(config)),
  ),

  setDelivery: siteData('setDelivery', (view, patch: Partial<SiteDelivery>) => {
    const next: Record<string, unknown> = { ...(view.site.delivery ?? {}) };
    for (const key of Object.keys(patch) as (keyof SiteDelivery)[]) {
      const value = patch[key];
      // A field given without a value drops out of the stored record.
      if (value === undefined || value === null) delete next[key];
      else next[key] = deepCopy(value);
    }
    return withField(view.site, 'delivery', Object.keys(next).length === 0 ? undefined : (next as SiteDelivery));
  }),

  setAssets: siteData('setAssets', (view, record: SiteAssetsRecord) => ({
    ...view.site,
    assets: { fonts: [...record.fonts], icons: [...record.icons] },
  })),

  addImportedFont: {
    name: 'addImportedFont',
    capture: 'none',
    run: (view, record) => {
      const fonts = view.site.fonts ?? [];
      const sameFamily = fonts.find((font) => font.family.toLowerCase() === record.family.toLowerCase());
      if (sameFamily !== undefined) {
        return refused(
          `The project already imports a family named "${sameFamily.family}"; one family cannot hold two files. Remove it first or import the file under another family name.`,
        );
      }
      if (fonts.some((font) => font.id === record.id))
        return refused(`A font record with the id "${record.id}" already exists.`);
      return { site: { ...view.site, fonts: [...fonts, { ...record }] }, result: OK };
    },
  } satisfies ActionRecord<[SiteFontRecord], PageOutcome>,

  removeImportedFont: siteData('removeImportedFont', (view, id: string) => {
    const fonts = view.site.fonts ?? [];
    if (!fonts.some((font) => font.id === id)) return view.site;
    const remaining = fonts.filter((font) => font.id !== id);
    return withField(view.site, 'fonts', remaining.length === 0 ? undefined : remaining);
  }),

  addSpriteSymbol: {
    name: 'addSpriteSymbol',
    capture: 'none',
    run: (view, symbol) => {
      const sprite = view.site.sprite ?? [];
      if (sprite.some((each) => each.name === symbol.name && each.variant === symbol.variant)) {
        return refused(`The sprite already carries ${symbol.name} (${symbol.variant}).`);
      }
      return {
        site: { ...view.site, sprite: [...sprite, { name: symbol.name, variant: symbol.variant }] },
        result: OK,
      };
    },
  } satisfies ActionRecord<[SiteSpriteSymbol], PageOutcome>,

  removeSpriteSymbol: siteData('removeSpriteSymbol', (view, symbol: SiteSpriteSymbol) => {
    const sprite = view.site.sprite ?? [];
    const remaining = sprite.filter((each) => !(each.name === symbol.name && each.variant === symbol.variant));
    if (remaining.length === sprite.length) return view.site;
    return withField(view.site, 'sprite', remaining.length === 0 ? undefined : remaining);
  }),
};
