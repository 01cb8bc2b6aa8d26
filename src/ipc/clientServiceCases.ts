// The client functions of the server-side features, the assistant, the
// provider door and deployment, as rows for the command client's tests.

import * as client from './client';
import {
  invokeLlmComplete,
  invokeLlmDeleteKey,
  invokeLlmKeyStatus,
  invokeLlmListModels,
  invokeLlmSaveKey,
  invokeLlmStream,
  invokeLlmStreamStop,
} from './llm';
import { installReportOffline, type ClientCase } from './testFixtures';
import { COMMANDS, type LlmCompleteRequest } from './types';

const conversation = { id: 'c1', title: 'Chat', messages: [], updatedAt: 1 };
const target = {
  id: 't1',
  name: 'Live',
  protocol: 'sftp' as const,
  host: 'example.test',
  port: 22,
  username: 'me',
  remotePath: '/www',
};
const files = [{ path: 'index.html', contentBase64: 'PHA+' }];
const assets = [{ fileName: 'assets/a.webp', assetPath: 'assets/a.webp' }];
const llmRequest: LlmCompleteRequest = {
  providerId: 'anthropic',
  kind: 'anthropic',
  baseUrl: 'https://provider.test',
  model: 'm',
  messages: [{ role: 'user', content: 'hi' }],
  tools: [],
};
const noStreamCallbacks = { onChunk() {}, onDone() {}, onError() {} };

const NO_BACKEND_PROVIDER =
  'No desktop backend is running, so no provider can be reached. Canvas, library and export all work without one.';

const provisionOffline = {
  ok: false,
  detail: 'No desktop backend is running, so no database could be reached.',
  created: [],
  existing: [],
};
export const lintOffline = {
  available: false,
  detail: 'No desktop backend is running, so PHP syntax cannot be checked.',
  errors: [],
  phpstanAvailable: false,
  phpstanDetail: 'PHPStan was not checked because there is no desktop backend.',
  phpstanErrors: [],
};
const lintAnswer = { ...lintOffline, available: true, detail: 'No syntax errors.' };
export const webOffline = {
  results: [],
  error: 'No desktop backend is running, so the web reference search is unavailable.',
};
export const webHit = { source: 'mdn', title: 'Array', url: 'https://developer.mozilla.org/a', snippet: 's' };
const completeAnswer = {
  text: 'hello',
  inputTokens: 3,
  outputTokens: 4,
  cachedInputTokens: 0,
  toolCalls: [],
  stopReason: 'end_turn',
};
export const SERVICE_CASES: ClientCase[] = [
  {
    label: 'lintPhp',
    call: () => client.lintPhp('<?php echo 1;'),
    command: COMMANDS.phpLint,
    args: { source: '<?php echo 1;' },
    offline: { value: lintOffline },
    hostAnswer: lintAnswer,
    gives: lintAnswer,
  },
  {
    label: 'searchWebReference',
    call: () => client.searchWebReference('array map'),
    command: COMMANDS.webReferenceSearch,
    args: { query: 'array map' },
    offline: { value: webOffline },
    hostAnswer: [webHit],
    gives: { results: [webHit], error: null },
    neverRejects: true,
  },
  {
    label: 'listConversations',
    call: () => client.listConversations('default'),
    command: COMMANDS.chatList,
    args: { id: 'default' },
    offline: { value: [] },
  },
  {
    label: 'saveConversation',
    call: () => client.saveConversation('default', conversation),
    command: COMMANDS.chatSave,
    args: { id: 'default', conversation },
    offline: { value: null },
  },
  {
    label: 'loadConversation',
    call: () => client.loadConversation('default', 'c1'),
    command: COMMANDS.chatLoad,
    args: { id: 'default', conversationId: 'c1' },
    offline: { value: null },
  },
  {
    label: 'deleteConversation',
    call: () => client.deleteConversation('default', 'c1'),
    command: COMMANDS.chatDelete,
    args: { id: 'default', conversationId: 'c1' },
    offline: { value: undefined },
    gives: undefined,
  },
  {
    label: 'fetchPhpRuntimeStatus',
    call: () => client.fetchPhpRuntimeStatus(),
    command: COMMANDS.phpRuntimeStatus,
    args: {},
    offline: {
      value: {
        present: false,
        path: null,
        version: null,
        detail: 'No desktop backend is running, so the managed PHP runtime cannot be probed.',
        pin: '8.5.12',
        installAvailable: false,
      },
    },
  },
  {
    label: 'installPhpRuntime',
    call: () => client.installPhpRuntime(),
    command: COMMANDS.phpRuntimeInstall,
    args: {},
    offline: { value: installReportOffline },
  },
  {
    label: 'invokeLlmComplete',
    call: () => invokeLlmComplete(llmRequest),
    command: COMMANDS.llmComplete,
    args: { request: llmRequest },
    offline: { rejects: NO_BACKEND_PROVIDER },
    hostAnswer: completeAnswer,
    gives: completeAnswer,
  },
  {
    label: 'invokeLlmStream',
    call: async () => {
      const failures: string[] = [];
      const stop = await invokeLlmStream(
        { ...llmRequest, callId: 'call-7' },
        { ...noStreamCallbacks, onError: (s) => failures.push(s) },
      );
      // The stop function comes before the command answers; once it has, stopping sends nothing more.
      await new Promise((resolve) => setTimeout(resolve, 0));
      stop();
      if (failures.length > 0) throw new Error(failures.join(' '));
      return undefined;
    },
    command: COMMANDS.llmStream,
    args: { request: { ...llmRequest, callId: 'call-7' } },
    offline: { rejects: NO_BACKEND_PROVIDER },
    gives: undefined,
  },
  {
    label: 'invokeLlmStreamStop',
    call: () => invokeLlmStreamStop('call-7'),
    command: COMMANDS.llmStreamStop,
    args: { callId: 'call-7' },
    offline: { value: undefined },
    gives: undefined,
  },
  {
    label: 'invokeLlmSaveKey',
    call: () => invokeLlmSaveKey('anthropic', 'sk-test'),
    command: COMMANDS.llmSaveKey,
    args: { providerId: 'anthropic', key: 'sk-test' },
    offline: { rejects: 'Keys can only be stored by the desktop application, which is not running here.' },
    gives: undefined,
  },
  {
    label: 'invokeLlmDeleteKey',
    call: () => invokeLlmDeleteKey('anthropic'),
    command: COMMANDS.llmDeleteKey,
    args: { providerId: 'anthropic' },
    offline: { rejects: 'Keys can only be removed by the desktop application, which is not running here.' },
    gives: undefined,
  },
  {
    label: 'invokeLlmKeyStatus',
    call: () => invokeLlmKeyStatus(),
    command: COMMANDS.llmKeyStatus,
    args: {},
    offline: { value: {} },
    hostAnswer: { anthropic: true, gemini: false },
    gives: { anthropic: true, gemini: false },
  },
  {
    label: 'invokeLlmListModels',
    call: () => invokeLlmListModels('openai_compatible', 'http://127.0.0.1:11434', 'local'),
    command: COMMANDS.llmListModels,
    args: { kind: 'openai_compatible', baseUrl: 'http://127.0.0.1:11434', providerId: 'local' },
    offline: { rejects: 'The model list needs the desktop application, which is not running here.' },
    hostAnswer: ['llama3', 'qwen'],
    gives: ['llama3', 'qwen'],
  },
  {
    label: 'setBackendSecret',
    call: () => client.setBackendSecret('db-password', 'hunter2'),
    command: COMMANDS.backendSecretSet,
    args: { account: 'db-password', value: 'hunter2' },
    offline: { value: undefined },
    gives: undefined,
  },
  {
    label: 'deleteBackendSecret',
    call: () => client.deleteBackendSecret('db-password'),
    command: COMMANDS.backendSecretDelete,
    args: { account: 'db-password' },
    offline: { value: undefined },
    gives: undefined,
  },
  {
    label: 'hasBackendSecret',
    call: () => client.hasBackendSecret('db-password'),
    command: COMMANDS.backendSecretHas,
    args: { account: 'db-password' },
    offline: { value: false },
  },
  {
    label: 'listDeployTargets',
    call: () => client.listDeployTargets('default'),
    command: COMMANDS.deployTargetsList,
    args: { projectId: 'default' },
    offline: { value: [] },
  },
  {
    label: 'saveDeployTarget with a password',
    call: () => client.saveDeployTarget('default', target, 'pw'),
    command: COMMANDS.deployTargetsSave,
    args: { projectId: 'default', target, password: 'pw' },
    offline: { value: [] },
  },
  {
    label: 'saveDeployTarget without a password',
    call: () => client.saveDeployTarget('default', target),
    command: COMMANDS.deployTargetsSave,
    args: { projectId: 'default', target, password: null },
    offline: { value: [] },
  },
  {
    label: 'deleteDeployTarget',
    call: () => client.deleteDeployTarget('default', 't1'),
    command: COMMANDS.deployTargetsDelete,
    args: { projectId: 'default', targetId: 't1' },
    offline: { value: [] },
  },
  {
    label: 'testDeployConnection',
    call: () => client.testDeployConnection('default', 't1'),
    command: COMMANDS.deployTestConnection,
    args: { projectId: 'default', targetId: 't1' },
    offline: { value: { ok: false, detail: 'No desktop backend is running, so the connection cannot be tested.' } },
  },
  {
    label: 'runDeploy with project assets',
    call: () => client.runDeploy('default', 't1', files, ['fonts/inter.woff2'], 'deploy-1', assets),
    command: COMMANDS.deployRun,
    args: {
      projectId: 'default',
      targetId: 't1',
      files,
      fontFiles: ['fonts/inter.woff2'],
      projectAssets: assets,
      jobId: 'deploy-1',
    },
    offline: { value: { ok: false, uploadedCount: 0, entries: [] } },
  },
  {
    label: 'runDeploy without project assets',
    call: () => client.runDeploy('default', 't1', files, null, 'deploy-2'),
    command: COMMANDS.deployRun,
    args: { projectId: 'default', targetId: 't1', files, fontFiles: null, projectAssets: [], jobId: 'deploy-2' },
    offline: { value: { ok: false, uploadedCount: 0, entries: [] } },
  },
  {
    label: 'updateDeployHostKey',
    call: () => client.updateDeployHostKey('default', 't1', 'SHA256:abc'),
    command: COMMANDS.deployHostKeyUpdate,
    args: { projectId: 'default', targetId: 't1', fingerprint: 'SHA256:abc' },
    offline: { value: undefined },
    gives: undefined,
  },
  {
    label: 'listDeployHistory',
    call: () => client.listDeployHistory('default'),
    command: COMMANDS.deployHistoryList,
    args: { projectId: 'default' },
    offline: { value: [] },
  },
  {
    label: 'deployPasswordState',
    call: () => client.deployPasswordState('default', 't1'),
    command: COMMANDS.deployPasswordState,
    args: { projectId: 'default', targetId: 't1' },
    offline: { value: 'missing' },
  },
  {
    label: 'provisionDatabase with a port',
    call: () =>
      client.provisionDatabase('default', { host: '127.0.0.1', port: 3307, database: 'site', user: 'web' }, [
        'CREATE TABLE t (a INTEGER)',
      ]),
    command: COMMANDS.dbProvision,
    args: {
      projectId: 'default',
      driver: 'mysql',
      host: '127.0.0.1',
      port: 3307,
      database: 'site',
      user: 'web',
      statements: ['CREATE TABLE t (a INTEGER)'],
    },
    offline: { value: provisionOffline },
  },
  {
    label: 'provisionDatabase without a port',
    call: () => client.provisionDatabase('default', { host: '127.0.0.1', database: 'site', user: 'web' }, []),
    command: COMMANDS.dbProvision,
    args: {
      projectId: 'default',
      driver: 'mysql',
      host: '127.0.0.1',
      port: null,
      database: 'site',
      user: 'web',
      statements: [],
    },
    offline: { value: provisionOffline },
  },
  {
    label: 'migrateLocalDatabase',
    call: () => client.migrateLocalDatabase('default', ['CREATE TABLE t (a INTEGER)']),
    command: COMMANDS.dbMigrateLocal,
    args: { projectId: 'default', statements: ['CREATE TABLE t (a INTEGER)'] },
    offline: { value: provisionOffline },
  },
  {
    label: 'testHandler with a time limit',
    call: () =>
      client.testHandler({
        files,
        entryRoute: '/api/contact',
        entryMethod: 'POST',
        payloadJson: '{}',
        sqlitePath: '/tmp/site.db',
        statements: null,
        timeoutMs: 5000,
      }),
    command: COMMANDS.handlerTest,
    args: {
      files,
      entryRoute: '/api/contact',
      entryMethod: 'POST',
      payloadJson: '{}',
      sqlitePath: '/tmp/site.db',
      statements: null,
      timeoutMs: 5000,
    },
    offline: {
      value: { ok: false, detail: 'No desktop backend is running, so the handler cannot be tested.', response: null },
    },
  },
  {
    label: 'testHandler without a time limit',
    call: () =>
      client.testHandler({
        files,
        entryRoute: '/api/contact',
        entryMethod: 'GET',
        payloadJson: '{}',
        sqlitePath: '/tmp/site.db',
        statements: ['CREATE TABLE t (a INTEGER)'],
      }),
    command: COMMANDS.handlerTest,
    args: {
      files,
      entryRoute: '/api/contact',
      entryMethod: 'GET',
      payloadJson: '{}',
      sqlitePath: '/tmp/site.db',
      statements: ['CREATE TABLE t (a INTEGER)'],
      timeoutMs: null,
    },
    offline: {
      value: { ok: false, detail: 'No desktop backend is running, so the handler cannot be tested.', response: null },
    },
  },
];
