// Client functions of the project's own files: site and pages, version
// history, icons, assets, preview documents, export and the build facts.

import { callBackend } from './backend';
import {
  COMMANDS,
  type AppInfo,
  type ExportRequest,
  type ExportResult,
  type IconCatalogueEntry,
  type ImportedAssetInfo,
  type SaveVersionRequest,
  type SiteLoad,
  type SnapshotWrite,
  type VersionRecord,
} from './types';

function offlineFailure(sentence: string): () => never {
  return () => {
    throw new Error(sentence);
  };
}

// ---- Build facts and attribution ------------------------------------------

export function fetchAppInfo(): Promise<AppInfo> {
  return callBackend(COMMANDS.appInfo, {}, () => ({
    name: 'Marlix!',
    version: '0.9.0 (browser)',
    minimumWebview2: 'not required in a browser tab',
    release: false,
  }));
}

export function fetchAttribution(): Promise<string> {
  // The document is large and only a browser tab reads it here: it loads when asked for.
  return callBackend(COMMANDS.attribution, {}, () =>
    import('../../resources/corpus/ATTRIBUTION.md?raw').then((m) => m.default),
  );
}

// ---- Site and pages -------------------------------------------------------

export function ensureSite(id: string, name: string, nowIso: string): Promise<SiteLoad | null> {
  return callBackend<SiteLoad | null>(COMMANDS.ensureSite, { id, name, nowIso }, () => null);
}

export function saveSite(id: string, siteJson: string): Promise<null> {
  return callBackend(COMMANDS.saveSite, { id, siteJson }, () => null);
}

export function savePage(id: string, pageId: string, treeJson: string): Promise<null> {
  return callBackend(COMMANDS.savePage, { id, pageId, treeJson }, () => null);
}

export function loadPage(id: string, pageId: string): Promise<string | null> {
  return callBackend<string | null>(COMMANDS.loadPage, { id, pageId }, () => null);
}

export function deletePage(id: string, pageId: string): Promise<null> {
  return callBackend(COMMANDS.deletePage, { id, pageId }, () => null);
}

// ---- Version history ------------------------------------------------------

export function listVersions(id: string, pageId: string): Promise<VersionRecord[]> {
  return callBackend<VersionRecord[]>(COMMANDS.listVersions, { id, pageId }, () => []);
}

export function saveVersion(request: SaveVersionRequest): Promise<SnapshotWrite | null> {
  const { id, pageId, canonicalJson, kind, description, sessionId, isSessionFirst, createdAt } = request;
  return callBackend<SnapshotWrite | null>(
    COMMANDS.saveVersion,
    { id, pageId, canonicalJson, kind, description: description ?? null, sessionId, isSessionFirst, createdAt },
    () => null,
  );
}

export function loadVersion(id: string, pageId: string, hash: string): Promise<string> {
  return callBackend<string>(
    COMMANDS.loadVersion,
    { id, pageId, hash },
    offlineFailure('Loading a version needs the desktop application.'),
  );
}

export async function removeVersion(id: string, pageId: string, hash: string, createdAt: number): Promise<void> {
  await callBackend(COMMANDS.deleteVersion, { id, pageId, hash, createdAt }, () => undefined);
}

export async function renameVersion(
  id: string,
  pageId: string,
  hash: string,
  createdAt: number,
  description: string | null,
): Promise<void> {
  await callBackend(
    COMMANDS.renameVersion,
    { id, pageId, hash, createdAt, description: description ?? null },
    () => undefined,
  );
}

// ---- Icons and project assets ---------------------------------------------

export function iconCatalogue(): Promise<IconCatalogueEntry[]> {
  return callBackend<IconCatalogueEntry[]>(COMMANDS.iconCatalogue, {}, () => []);
}

export function iconSvg(name: string, variant: string): Promise<string> {
  return callBackend(COMMANDS.iconSvg, { name, variant }, () => '');
}

export function importAsset(
  projectId: string,
  kind: string,
  sourcePath: string,
  licence?: string,
): Promise<ImportedAssetInfo> {
  return callBackend<ImportedAssetInfo>(
    COMMANDS.assetImport,
    { projectId, kind, sourcePath, licence: licence ?? '' },
    offlineFailure('no desktop backend is present to import a project asset'),
  );
}

export function listAssets(projectId: string, kind: string): Promise<string[]> {
  return callBackend<string[]>(COMMANDS.assetList, { projectId, kind }, () => []);
}

export function deleteAsset(projectId: string, kind: string, name: string): Promise<null> {
  return callBackend<null>(
    COMMANDS.assetDelete,
    { projectId, kind, name },
    offlineFailure('no desktop backend is present to remove a project asset'),
  );
}

/** The asset's bytes as Base64 text. */
export function readAsset(projectId: string, path: string): Promise<string> {
  return callBackend(COMMANDS.assetRead, { projectId, path }, () => '');
}

// ---- Preview documents ----------------------------------------------------

/** Registers a preview document with the host; answers its id. */
export function registerPreviewDocument(html: string): Promise<string> {
  return callBackend<string>(
    COMMANDS.previewRegister,
    { html },
    offlineFailure('no desktop backend is present to serve a preview document'),
  );
}

export async function evictPreviewDocument(id: string): Promise<void> {
  await callBackend(COMMANDS.previewEvict, { id }, () => undefined);
}

// ---- Export ---------------------------------------------------------------

export function exportPage(request: ExportRequest): Promise<ExportResult> {
  // The document, a megabyte for a large page, goes as an argument of its own so the bridge carries it beside
  // the message rather than escaping it into the JSON text the host parses on its main loop.
  const { document, ...rest } = request;
  const args = document === undefined ? { request } : { request: rest, document };
  return callBackend<ExportResult>(COMMANDS.exportPage, args, () => ({
    written: [],
    removed: [],
    opened: null,
    ok: false,
  }));
}

/** Sends one slice of a document ahead of the export request that writes it (as its `documentUpload`): slice 0
 * starts the document anew under `upload`, each further slice must follow the one before. */
export async function exportAppend(upload: string, slice: number, text: string): Promise<void> {
  await callBackend(
    COMMANDS.exportAppend,
    { upload, slice, text },
    offlineFailure('no desktop backend is present to take a document for export'),
  );
}

/** Hands a written file or an https link to the system; answers the target opened. */
export function openInBrowser(path: string): Promise<string> {
  return callBackend(COMMANDS.openInBrowser, { path }, () => '');
}
