// The command contract between the interface and the host: every command name
// and every record that crosses the bridge. Names are taken from `COMMANDS`,
// never written as literals, so a renamed command breaks the build instead of
// failing at run time; each command's argument object is `CommandArgs[name]`.

import type { SnippetRecord } from './snippetRecordGuard';

// Generated at build time from contract/commands.json, the one source the host's table is generated from too.
import type { CommandArgsWith } from './commands.generated';
export { COMMANDS, COMMAND_CONTRACT } from './commands.generated';
export type { ArgSpec, ArgType, CommandKey, CommandName } from './commands.generated';

/** The argument object each command takes, by command name. */
export type CommandArgs = CommandArgsWith<{
  ConversationDocument: ConversationDocument;
  DeployFile: DeployFile;
  DeployTargetConfig: DeployTargetConfig;
  ExportRequest: ExportRequest;
  ImportStartRequest: ImportStartRequest;
  LlmCompleteRequest: LlmCompleteRequest;
  ProjectAssetRef: ProjectAssetRef;
  ProviderKind: ProviderKind;
  RenderSnippetRequest: RenderSnippetRequest;
}>;

// ---- Application and site -------------------------------------------------

export interface AppInfo {
  name: string;
  version: string;
  minimumWebview2: string;
  release: boolean;
  /** The WebKitGTK the window runs on, and the oldest the build accepts; absent outside the desktop host. */
  webkitVersion?: string;
  webkitMinimum?: string;
}

export type SiteLoadStatus = 'existing' | 'migrated' | 'empty';

export interface SiteLoad {
  status: SiteLoadStatus;
  siteJson: string | null;
  homePageTreeJson: string | null;
}

export type VersionKind = 'manual' | 'auto';

export interface VersionRecord {
  hash: string;
  createdAt: number;
  kind: VersionKind;
  description: string | null;
  sessionId: string;
  isSessionFirst: boolean;
}

export interface SnapshotWrite {
  hash: string;
  created: boolean;
}

/** The eight keys of `save_version`, in the order the host takes them. */
export interface SaveVersionRequest {
  id: string;
  pageId: string;
  canonicalJson: string;
  kind: VersionKind;
  description: string | null;
  sessionId: string;
  isSessionFirst: boolean;
  createdAt: number;
}

// ---- Snippet library ------------------------------------------------------

export type MobileState = 'verified' | 'assumed' | 'fixed';
export type SnippetOrigin = 'curated' | 'user';

export interface LibraryHit {
  id: string;
  name: string;
  category: string;
  subcategory: string;
  description: string;
  mobileState: MobileState;
  parameterCount: number;
  /** The negated bm25 rank; 0 for a listing without search words. */
  score: number;
  tags?: string[];
  hooks?: string[];
  dependencies?: string[];
  parameterTypes?: string[];
  verdict?: string;
  validationState?: string;
  origin?: SnippetOrigin;
  rendersNoVisibleText?: boolean;
}

/** Several values in one facet ask for any of them; facets combine with AND. */
export interface LibraryFilters {
  category?: string;
  subcategory?: string;
  mobileStates?: string[];
  parameterTypes?: string[];
  hooks?: string[];
  dependencies?: string[];
  validationStates?: string[];
  origin?: string[];
}

export type { LibraryFilterOptions } from './filterOptions';

export interface RenderSnippetRequest {
  snippet: SnippetRecord;
  timeoutMs?: number;
}

export interface RenderFinding {
  severity: 'error' | 'warning';
  message: string;
}

export interface RenderSnippetReport {
  status: 'rendered' | 'no_browser' | 'failed';
  findings: RenderFinding[];
  skipped: string[];
  viewports: string[];
  passedAllViewports: boolean;
  screenshotPath: string | null;
  detail: string;
}

// ---- Icons and assets -----------------------------------------------------

export interface IconCatalogueEntry {
  name: string;
  variant: string;
}

export interface ImportedAssetInfo {
  fileName: string;
  licence: string;
  sizeBytes: number;
}

// ---- Export ---------------------------------------------------------------

export type ExportMode = 'single-file' | 'multi-file';

export interface ExtraFile {
  fileName: string;
  content: string;
}

export interface ProjectAssetRef {
  fileName: string;
  assetPath: string;
}

export interface ExportRequest {
  directory: string;
  fileName: string;
  title: string;
  html: string;
  css: string;
  js: string;
  document?: string;
  mode: ExportMode;
  planResolved?: boolean;
  unresolved?: string[];
  extraFiles?: ExtraFile[];
  overwrite?: boolean;
  previousFiles?: string[];
  removeFiles?: string[];
  fontFiles?: string[];
  projectAssets?: ProjectAssetRef[];
  projectId?: string;
  /** Further names the caller will write: the host asks before replacing them as it does the page's own. */
  guardFiles?: string[];
  /** Only the checks: nothing is removed or written. */
  dryRun?: boolean;
  /** The name of the document sent ahead in slices (exportAppend), which stands for `document`. */
  documentUpload?: string;
}

export interface ExportResult {
  written: string[];
  removed?: string[];
  opened: string | null;
  ok: boolean;
}

// ---- Managed tools and brand import ---------------------------------------

export interface ToolchainProbe {
  name: string;
  found: boolean;
  path: string | null;
  version: string | null;
}

export interface ToolchainStatus {
  directory: string;
  present: boolean;
  bytes: number;
  probes: ToolchainProbe[];
}

export interface ImportRequirement {
  name: string;
  found: boolean;
  path: string | null;
  version: string | null;
  detail: string;
}

export interface ImportToolchainStatus {
  node: ToolchainProbe;
  dembrandt: ImportRequirement;
  browser: ImportRequirement;
  dembrandtPin: string;
}

export interface InstallReport {
  ok: boolean;
  detail: string;
}

export interface ImportStartRequest {
  url: string;
  jobId: string;
  timeoutMs?: number;
}

// ---- Server-side features -------------------------------------------------

export interface PhpLintError {
  line: number;
  message: string;
}

export interface PhpLintReport {
  available: boolean;
  detail: string;
  errors: PhpLintError[];
  phpstanAvailable: boolean;
  phpstanDetail: string;
  phpstanErrors: PhpLintError[];
}

export interface PhpRuntimeStatus {
  present: boolean;
  path: string | null;
  version: string | null;
  detail: string;
  pin: string;
  installAvailable: boolean;
  /** Which PHP runs the jobs when one is present; absent from a host that does not say. */
  source?: 'managed' | 'system' | null;
}

export interface DbProvisionReport {
  ok: boolean;
  detail: string;
  created: string[];
  existing: string[];
}

export interface HandlerTestReport {
  ok: boolean;
  detail: string;
  response: string | null;
}

/** What `provisionDatabase` needs to reach a MySQL server; never a password. */
export interface DbConnectionInput {
  host: string;
  port?: number | null;
  database: string;
  user: string;
}

export interface HandlerTestRequest {
  files: DeployFile[];
  entryRoute: string;
  entryMethod: string;
  payloadJson: string;
  sqlitePath: string;
  statements: string[] | null;
  timeoutMs?: number | null;
}

// ---- Assistant: web reference and chat -------------------------------------

export type WebSource = 'mdn' | 'stackoverflow' | 'duckduckgo';

export interface WebSearchResult {
  source: WebSource;
  title: string;
  url: string;
  snippet: string;
}

/** The client's answer of a web reference search; a refusal lands in `error`. */
export interface WebSearchOutcome {
  results: WebSearchResult[];
  error: string | null;
}

export interface ChatMessageRecord {
  id: string;
  role: 'user' | 'assistant' | 'system';
  content: string;
  createdAt: number;
}

export interface ConversationDocument {
  id: string;
  title: string;
  messages: ChatMessageRecord[];
  updatedAt: number;
}

export interface ChatSummary {
  id: string;
  title: string;
  messageCount: number;
  updatedAt: number;
}

// ---- Assistant: model provider calls --------------------------------------

export const PROVIDER_KINDS = ['anthropic', 'gemini', 'openai', 'openrouter', 'openai_compatible'] as const;
export type ProviderKind = (typeof PROVIDER_KINDS)[number];

export interface LlmToolCall {
  id: string;
  name: string;
  /** The call's arguments as JSON text, never as a nested object. */
  arguments: string;
}

export interface LlmToolDef {
  name: string;
  description: string;
  schema: unknown;
}

export interface LlmMessage {
  role: string;
  content: string;
  toolCallId?: string;
  toolCalls?: LlmToolCall[];
}

export interface LlmCompleteRequest {
  providerId: string;
  kind: ProviderKind;
  baseUrl: string;
  model: string;
  messages: LlmMessage[];
  tools: LlmToolDef[];
  maxTokens?: number;
  temperature?: number;
  /** Names the events of a streamed call; absent on a one-shot call. */
  callId?: string;
}

export interface LlmCompleteResponse {
  text: string;
  inputTokens: number;
  outputTokens: number;
  cachedInputTokens: number;
  toolCalls: LlmToolCall[];
  stopReason: string;
  notice?: string;
}

// ---- Deployment -----------------------------------------------------------

export type DeployProtocol = 'ftp' | 'sftp';

export interface DeployTargetConfig {
  id: string;
  name: string;
  protocol: DeployProtocol;
  host: string;
  port: number;
  username: string;
  remotePath: string;
}

export interface DeployFile {
  path: string;
  contentBase64: string;
}

export interface DeployFileReport {
  path: string;
  ok: boolean;
  error: string | null;
}

export interface DeployReport {
  ok: boolean;
  uploadedCount: number;
  entries: DeployFileReport[];
}

export interface DeployConnectionTest {
  ok: boolean;
  detail: string;
}

export interface DeployHistoryEntry {
  targetName: string;
  protocol: string;
  timestampIso: string;
  fileCount: number;
  ok: boolean;
  failures: string[];
}
