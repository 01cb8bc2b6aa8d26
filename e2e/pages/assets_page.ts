// Compiles the end-to-end test's page with the application's own modules: the font planner in its preview
// shape, the icon resolver (answered with the icon text the real host gave) and the compiler. Run through
// Vite's module loader by e2e/pages/compile_page.mjs.

import { compile } from '../../src/compiler/compile';
import { installFakeShell } from '../../src/ipc/fakeShell';
import { setStyle } from '../../src/ir/edit';
import { withElements } from '../../src/ir/insert';
import { buildTree } from '../../src/ir/testSupport';
import type { Element, ElementId } from '../../src/ir/types';
import { resolvePageSiteAssets } from '../../src/siteAssets/pageSiteAssets';

export async function assetsPage(
  userAgent: string,
  iconTexts: Record<string, string>,
): Promise<{ html: string; css: string }> {
  const shell = installFakeShell();
  shell.answer('icon_svg', (args) => iconTexts[`${String(args.variant)}/${String(args.name)}`] ?? '');
  let tree = buildTree(['text', 'icon']);
  const at = (id: string) => tree.elements.get(id as ElementId)!;
  tree = withElements(tree, [
    { ...at('D-1-T-1'), props: { content: 'Library face' } } as Element,
    { ...at('D-1-ICON-1'), props: { name: 'star', variant: 'outline' } } as Element,
  ]);
  tree = setStyle(tree, 'D-1-T-1', { 'font-family': "'Lobster', cursive", 'font-size': '40px' });
  tree = setStyle(tree, 'D-1-ICON-1', { width: '64px', height: '64px', color: '#c2410c' });
  const siteAssets = await resolvePageSiteAssets(tree, 'preview', { site: { tokens: [] }, userAgent });
  const result = compile(tree, { siteAssets });
  shell.uninstall();
  return { html: result.html, css: result.css };
}
