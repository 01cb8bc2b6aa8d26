// The interface's command client: one function per host command, each
// sending exactly the command's argument keys, each with the answer it gives
// in a plain browser tab. Import client functions from here.

export { DEFAULT_PROJECT_ID, callBackend, hasApplicationShell } from './backend';
export type { LibraryFilterOptions } from './filterOptions';

export {
  deletePage,
  ensureSite,
  evictPreviewDocument,
  exportAppend,
  exportPage,
  fetchAppInfo,
  fetchAttribution,
  iconCatalogue,
  iconSvg,
  importAsset,
  listAssets,
  deleteAsset,
  readAsset,
  listVersions,
  loadPage,
  loadVersion,
  openInBrowser,
  registerPreviewDocument,
  removeVersion,
  renameVersion,
  savePage,
  saveSite,
  saveVersion,
} from './siteCommands';

export { fetchLibraryFilters, loadSnippet, renderSnippet, searchLibrary, syncUserSnippets } from './libraryCommands';

export {
  cancelImportExtraction,
  fetchImportToolchainStatus,
  fetchToolchainStatus,
  installBrowser,
  installDembrandt,
  installPhpRuntime,
  startImportExtraction,
} from './importCommands';

export {
  deleteBackendSecret,
  fetchPhpRuntimeStatus,
  hasBackendSecret,
  lintPhp,
  migrateLocalDatabase,
  provisionDatabase,
  setBackendSecret,
  testHandler,
} from './serverCommands';

export {
  deleteConversation,
  listConversations,
  loadConversation,
  saveConversation,
  searchWebReference,
} from './assistantCommands';

export {
  deleteDeployTarget,
  deployPasswordState,
  listDeployHistory,
  listDeployTargets,
  runDeploy,
  saveDeployTarget,
  testDeployConnection,
  updateDeployHostKey,
} from './deployCommands';
