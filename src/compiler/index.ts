// The site compiler: `compile` turns one page into its artefacts and `buildDocumentHtml` wraps them into a
// document. Preview, export, deploy and the assistant all compile through these two. A compile of an in-memory
// tree is kept, and the next compile of the same page with equal options re-emits only what the edit changed
// (recompile.ts); `forgetCompiles` drops what is kept.

export * from './types';
export { compile } from './compile';
export { forgetCompiles } from './recompile';
export { buildDocumentHtml, escapeInlineScript, indentBlock } from './document';
export { warn, themeTokenIds } from './context';
export * from './css';
export * from './cssScan';
export * from './head';
export * from './html';
export * from './htmlForms';
export * from './js';
export * from './layout';
export * from './navigation';
export * from './pageAssets';
export * from './pageData';
export * from './references';
export * from './snippetCss';
export * from './snippets';
export * from './themeCss';
